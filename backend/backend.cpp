/*
 * Turns HTTP requests into calls on the accounts, catalogue, tunnels and favourites services, and
 * their results into JSON answers. The constructor prepares the stored data and fills the routing
 * table; listen() then opens the port, with TLS when it is configured. A request from the network
 * reaches the server's missing handler, one from inside the program comes through handle(), and
 * both go on to answer(), which checks the body, dispatches through m_router and turns failures
 * into a 500. Results travel as futures, since registering and logging in finish later on other
 * threads. The route handlers share the services held as members, so they must not outlive the
 * Backend.
 */
#include "backend.h"

#include "services/assistant.h"
#include "services/plans.h"

#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTextStream>

namespace vesk::backend {

namespace {

// The body of a success that has only a sentence to tell. The error bodies built in answer() carry
// "message" without "success".
QJsonObject message(const QString &text)
{
    return {{QStringLiteral("success"), true}, {QStringLiteral("message"), text}};
}

// Fixed values: no option, account or request changes them, and the route that serves them asks
// for no sign-in.
QJsonObject adConfig()
{
    return QJsonObject {
        {QStringLiteral("enabled"), true},
        {QStringLiteral("placements"),
            QJsonObject {{QStringLiteral("resume"), false}, {QStringLiteral("disconnect"), true},
                {QStringLiteral("return_home"), true}, {QStringLiteral("session_expiry"), true},
                {QStringLiteral("stats_native"), false}}},
        {QStringLiteral("frequency_cap_per_hour"), 5},
        {QStringLiteral("min_interval_seconds"), 90},
        {QStringLiteral("resume_min_background_seconds"), 30},
    };
}

// Shared by the two routes that create a tunnel, so an account's peer and a free session read the
// device's name and type from the same fields. Both fields may be missing.
DeviceDescription deviceOf(const QJsonObject &body)
{
    return {field::optionalText(body, QStringLiteral("device_name")),
        field::optionalText(body, QStringLiteral("device_type"))};
}

// The text must match the method names that addRoutes() registers, since the router is given this
// and not Qt's enum. A method not listed becomes "OTHER", for which addRoutes() has no route.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    default:
        return "OTHER";
    }
}

} // namespace

// C++ builds members in the order the class declares them, whatever the order of this list. The
// declarations must therefore keep m_options and m_db ahead of what is built from them,
// m_catalogue ahead of m_tunnels, and m_tunnels and m_outbox ahead of m_accounts.
Backend::Backend(BackendOptions options)
    : m_options(std::move(options)),
      m_db(m_options.dataDir),
      m_outbox(m_db, m_options.devOutbox),
      m_catalogue(m_db, m_options),
      m_tunnels(m_db, m_catalogue, m_options),
      m_accounts(m_db, m_tunnels, m_outbox, m_options),
      m_favourites(m_db)
{
    m_catalogue.seedIfEmpty();
    if (m_options.seedDemo)
        seedDemoAccounts();
    // Sessions that ran out while the backend was down leave before the
    // devices are given the remaining leases.
    m_tunnels.sweepFreeSessions();
    m_tunnels.syncDevices();
    m_tunnels.startSweeping();
    addRoutes();
    // addRoutes() fills m_router and not m_server, so QHttpServer finds no route of its own and
    // hands the requests to this handler.
    m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        // Header names do not depend on case, but a QHash lookup does, so they are stored in lower
        // case. When a header is repeated, the last value replaces the earlier ones.
        QHash<QByteArray, QByteArray> headers;
        for (const auto &[name, value] : request.headers())
            headers.insert(name.toLower(), value);
        // The query stays encoded until it has been split into items. With device_id=a%26b,
        // decoding first would cut the value at the "&"; this way the item is read whole and
        // decoded to "a&b" afterwards.
        QFuture<ApiResponse> future = answer(methodName(request.method()), request.url().path(),
            request.url().query(QUrl::FullyEncoded), headers, request.body(), request.remoteAddress());
        // Captures nothing and takes the responder as an argument, so the immediate answer and the
        // late one share it, and the late one can keep a copy.
        const auto write = [](QHttpServerResponder &to, const ApiResponse &response) {
            const QByteArray json = QJsonDocument(response.body).toJson(QJsonDocument::Compact);
            const auto status = static_cast<QHttpServerResponder::StatusCode>(response.status);
            // The guard reads no request after this one: the client must know.
            if (GuardedServer::closesAfterAnswer(to.socket()))
                to.write(json, {{"Content-Type", "application/json"}, {"Connection", "close"}}, status);
            else
                to.write(json, "application/json", status);
        };
        if (future.isFinished()) {
            write(responder, future.result());
            return;
        }
        // Answered when the work is done; the client may have gone by then.
        auto later = std::make_shared<QHttpServerResponder>(std::move(responder));
        // The QPointer becomes null when the socket is destroyed, so the continuation can test it
        // before it touches the connection.
        const QPointer<QTcpSocket> socket = later->socket();
        // With m_server as context the continuation runs in the server's thread, where the socket
        // may be used, and is dropped if the server is destroyed first. A std::exception has
        // already become a 500 in answer(), so a response arrives here in that case too.
        future.then(&m_server, [later, socket, write](const ApiResponse &response) {
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                write(*later, response);
        });
    });
}

// Returns the port actually bound, or 0 when the address or port cannot be had. TLS files that
// cannot be read or parsed throw instead, before a server is created.
quint16 Backend::listen()
{
    std::optional<QSslConfiguration> tls;
    // One path alone is enough to enter: the other file then has an empty name, cannot be opened,
    // and start-up stops with an exception. A half-configured TLS setup thus does not fall back to
    // plain HTTP.
    if (!m_options.tlsCertificate.isEmpty() || !m_options.tlsKey.isEmpty()) {
        QFile certFile(m_options.tlsCertificate);
        QFile keyFile(m_options.tlsKey);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read the TLS certificate or key");
        const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
        // Kept in a variable because the key may be parsed twice, and a second readAll() would
        // find the file at its end.
        const QByteArray keyPem = keyFile.readAll();
        // QSslKey has to be told the algorithm and is null when the PEM does not fit it. RSA is
        // tried first, then elliptic curve; a key of another kind stays null and is refused below.
        QSslKey key(keyPem, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || key.isNull())
            throw std::runtime_error("the TLS certificate or key is not valid PEM");
        QSslConfiguration configuration;
        configuration.setLocalCertificate(certificate);
        configuration.setPrivateKey(key);
        configuration.setProtocol(QSsl::SecureProtocols);
        tls = configuration;
    }
    ConnectionLimits limits;
    limits.maxHeadBytes = m_options.maxHeadBytes;
    limits.maxBodyBytes = m_options.maxBodyBytes;
    // The options count seconds and the limits milliseconds: 15 becomes 15000.
    limits.requestTimeoutMs = m_options.requestTimeoutSeconds * 1000;
    limits.idleTimeoutMs = m_options.idleTimeoutSeconds * 1000;
    limits.maxConnections = m_options.maxConnections;
    limits.maxConnectionsPerAddress = m_options.maxConnectionsPerAddress;
    // QHttpServer takes the guarded listener over (it becomes its child).
    auto *server = new GuardedServer(limits, tls);
    // The server has no parent until bind() takes it over, so a failed listen must delete it here.
    if (!server->listen(m_options.listenAddress, m_options.port)) {
        delete server;
        return 0;
    }
    // Comes after listen(), because QHttpServer expects to be given a server that is already
    // listening.
    m_server.bind(server);
    return server->serverPort();
}

// The common path of network requests and handle(). A refused body gives a finished future at
// once; otherwise the future is the router's, with a std::exception turned into a 500 whether it
// is thrown during dispatch or stored in the future.
QFuture<ApiResponse> Backend::answer(const QByteArray &method, const QString &path, const QString &query,
    const QHash<QByteArray, QByteArray> &headers, const QByteArray &body, const QHostAddress &remote)
{
    // Wraps a response that is already known in a finished future, so early refusals have the same
    // type as late answers and callers see isFinished() at once.
    const auto now = [](ApiResponse response) { return QtFuture::makeReadyFuture(std::move(response)); };
    ApiRequest request;
    request.method = method;
    request.path = path;
    request.query = QUrlQuery(query);
    request.headers = headers;
    request.remoteAddress = remote;
    // Checked here as well as in the listener's limits because handle() does not pass through the
    // listener. A body of exactly maxBodyBytes is accepted.
    if (body.size() > m_options.maxBodyBytes)
        return now({413, {{QStringLiteral("message"), QStringLiteral("Request body too large")}}});
    // An empty or blank body is no error: request.body keeps its default, and the handlers that
    // need fields ask for them themselves.
    if (!body.trimmed().isEmpty()) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        if (error.error != QJsonParseError::NoError)
            return now(
                {400, {{QStringLiteral("message"), QStringLiteral("Malformed JSON: %1").arg(error.errorString())}}});
        // An array such as [1,2] parses without error but has no named fields for the handlers to
        // read.
        if (!document.isObject())
            return now({400, {{QStringLiteral("message"), QStringLiteral("The request body must be a JSON object")}}});
        request.body = document.object();
    }
    // Captures method and path by value, since it may run after answer() has returned. The
    // exception's text goes to standard error only; the client gets a fixed sentence.
    const auto failed = [method, path](const std::exception &e) {
        QTextStream(stderr) << "Backend: " << method << ' ' << path << " failed: " << e.what() << Qt::endl;
        return ApiResponse {500, {{QStringLiteral("message"), QStringLiteral("Something went wrong on our side")}}};
    };
    try {
        QFuture<ApiResponse> future = m_router.dispatch(request);
        // Work still running cannot be caught by the try block, so the same handler is attached to
        // its future.
        if (!future.isFinished())
            return future.onFailed(failed);
        // Without this call a stored exception would leave with the future and be thrown at the
        // caller's own result(). Reading it does not use the value up, so the future can still be
        // returned.
        future.result(); // rethrows a failure
        return future;
    } catch (const std::exception &e) {
        return now(failed(e));
    }
}

// The blocking form of answer(). While it waits it runs a nested event loop, so timers and other
// events of this thread may be handled before it returns.
ApiResponse Backend::handle(const QByteArray &method, const QString &path, const QString &query,
    const QHash<QByteArray, QByteArray> &headers, const QByteArray &body, const QHostAddress &remote)
{
    QFuture<ApiResponse> future = answer(method, path, query, headers, body, remote);
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<ApiResponse> watcher;
        // Connected before setFuture(), so that a future finishing right away cannot send its
        // signal unheard.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // Asked again because the work may have ended since the first check. If it ends just after
        // this one, the watcher's notice is still queued and makes the loop quit.
        if (!future.isFinished())
            loop.exec();
    }
    return future.result();
}

// Handlers added with add() return their response, those added with addAsync() a future. A handler
// refuses by throwing HttpError with the status and the sentence for the client.
void Backend::addRoutes()
{
    Router &r = m_router;
    // The handlers capture this with [&] and are called long after addRoutes() has returned. That
    // works because it refers to the member m_accounts; an ordinary local variable captured that
    // way would be gone by then.
    Accounts &accounts = m_accounts;

    // Accounts
    // Password hashing runs on other threads: these two answer later.
    r.addAsync(
        "POST", QStringLiteral("/api/auth/register"), [&](ApiRequest &q) { return accounts.registerAccount(q); });
    r.addAsync("POST", QStringLiteral("/api/auth/login"), [&](ApiRequest &q) { return accounts.login(q); });
    r.add("POST", QStringLiteral("/api/auth/logout"), [&](ApiRequest &q) { return accounts.logout(q); });
    r.add("POST", QStringLiteral("/api/auth/verify-otp"), [&](ApiRequest &q) { return accounts.verifyOtp(q); });
    r.add("POST", QStringLiteral("/api/auth/resend-otp"), [&](ApiRequest &q) { return accounts.resendOtp(q); });
    r.add("POST", QStringLiteral("/api/auth/recover"), [&](ApiRequest &q) { return accounts.recover(q); });
    r.add(
        "POST", QStringLiteral("/api/auth/verify-recovery"), [&](ApiRequest &q) { return accounts.verifyRecovery(q); });
    // This route and the two token routes below get the body alone, so a bearer token in the
    // headers plays no part in them.
    r.add("POST", QStringLiteral("/api/activate"), [&](ApiRequest &q) { return accounts.activate(q.body); });
    r.add("POST", QStringLiteral("/api/token/devices"), [&](ApiRequest &q) { return accounts.tokenDevices(q.body); });
    r.add("POST", QStringLiteral("/api/token/devices/remove"),
        [&](ApiRequest &q) { return accounts.removeTokenDevice(q.body); });
    r.add("GET", QStringLiteral("/api/user"), [&](ApiRequest &q) { return accounts.user(q); });
    r.add("GET", QStringLiteral("/api/account"), [&](ApiRequest &q) { return accounts.account(q); });

    // Catalogue
    r.add("GET", QStringLiteral("/api/servers"), [this](ApiRequest &q) {
        // Called only for its refusal; the list is the same for each account.
        m_accounts.requireUser(q);
        return ApiResponse {200, {{QStringLiteral("data"), m_catalogue.allServers()}}};
    });
    // Without an account, the best free server: the tray's "Connect" of a
    // signed-out client goes there. A token that does not sign in is refused.
    r.add("GET", QStringLiteral("/api/servers/recommended"), [this](ApiRequest &q) {
        const bool premium = !q.bearerToken().isEmpty() && Accounts::hasPremium(m_accounts.requireUser(q));
        const auto best = m_catalogue.recommended(premium);
        // Having no server to recommend is a normal answer here: status 200 with "data" null.
        return ApiResponse {200, {{QStringLiteral("data"), best ? QJsonValue(*best) : QJsonValue(QJsonValue::Null)}}};
    });
    r.add("GET", QStringLiteral("/api/free/servers"), [this](ApiRequest &) {
        return ApiResponse {200, {{QStringLiteral("data"), m_catalogue.freeServers()}}};
    });
    r.add("GET", QStringLiteral("/api/free/server"), [this](ApiRequest &) {
        const auto best = m_catalogue.recommended(false);
        // Unlike the recommendation above, this answer is built around a server, so having none is
        // a 503 and not a null.
        if (!best)
            throw HttpError(503, QStringLiteral("No free server is available right now"));
        return ApiResponse {200,
            {{QStringLiteral("server"), *best},
                {QStringLiteral("entitlement"),
                    QJsonObject {{QStringLiteral("plan"), QStringLiteral("free")},
                        {QStringLiteral("session_cap_minutes"), m_options.freeCapMinutes}}}}};
    });

    // Peers of an account
    r.add("GET", QStringLiteral("/api/peers"), [this](ApiRequest &q) {
        // The account's id is taken from the signed-in user's record and not from the request,
        // here and in the other peer routes.
        const qint64 userId = m_accounts.requireUser(q).value(QStringLiteral("id")).toLongLong();
        return ApiResponse {200, {{QStringLiteral("data"), m_tunnels.peers(userId)}}};
    });
    r.add("POST", QStringLiteral("/api/peers"), [this](ApiRequest &q) {
        const QSqlRecord user = m_accounts.requireUser(q);
        // The device limit and the Premium state come from the user's record and are passed along
        // for createPeer() to apply. A request without "protocol" gets "wireguard".
        const QJsonObject peer = m_tunnels.createPeer(user.value(QStringLiteral("id")).toLongLong(),
            user.value(QStringLiteral("max_devices")).toInt(), Accounts::hasPremium(user),
            field::requireInteger(q.body, QStringLiteral("server_id")), deviceOf(q.body),
            field::optionalText(q.body, QStringLiteral("protocol")).value_or(QStringLiteral("wireguard")));
        return ApiResponse {201, {{QStringLiteral("data"), peer}}};
    });
    r.add("DELETE", QStringLiteral("/api/peers/{}"), [this](ApiRequest &q) {
        const qint64 userId = m_accounts.requireUser(q).value(QStringLiteral("id")).toLongLong();
        // params holds what the {} of the pattern matched: for /api/peers/7 the first entry is
        // "7".
        m_tunnels.deletePeer(userId, field::idParameter(q.params.at(0)));
        return ApiResponse {200, message(QStringLiteral("Device removed"))};
    });
    r.add("GET", QStringLiteral("/api/peers/{}/wireguard-config"), [this](ApiRequest &q) {
        const qint64 userId = m_accounts.requireUser(q).value(QStringLiteral("id")).toLongLong();
        const QString config = m_tunnels.peerConfig(userId, field::idParameter(q.params.at(0)));
        return ApiResponse {200, {{QStringLiteral("data"), QJsonObject {{QStringLiteral("config"), config}}}}};
    });

    // Free sessions
    r.add("POST", QStringLiteral("/api/free/connect"), [this](ApiRequest &q) {
        // Signing in is optional for a free session, but an account that is given has its device
        // limit applied. The new session would be one device more, so with a limit of 1 and one
        // device present, 1 >= 1 refuses. Callers without an account skip this check.
        if (const auto user = m_accounts.optionalUser(q)) {
            const int maxDevices = user->value(QStringLiteral("max_devices")).toInt();
            if (m_tunnels.deviceCount(user->value(QStringLiteral("id")).toLongLong()) >= maxDevices)
                throw HttpError(403,
                    QStringLiteral("Device limit reached: your plan allows %1 device%2.")
                        .arg(maxDevices)
                        .arg(maxDevices == 1 ? QString() : QStringLiteral("s")));
        }
        const FreeCaller caller {q.remoteAddress, field::optionalText(q.body, QStringLiteral("session_token")),
            field::optionalText(q.body, QStringLiteral("device_key"))};
        const QJsonObject grant = m_tunnels.freeConnect(field::requireText(q.body, QStringLiteral("device_id")),
            field::requireInteger(q.body, QStringLiteral("server_id")), deviceOf(q.body), caller);
        return ApiResponse {200, {{QStringLiteral("success"), true}, {QStringLiteral("data"), grant}}};
    });
    r.add("POST", QStringLiteral("/api/free/disconnect"), [this](ApiRequest &q) {
        // The session token alone names the session to end; no account is asked for.
        m_tunnels.freeDisconnect(field::requireText(q.body, QStringLiteral("session_token")));
        return ApiResponse {200, message(QStringLiteral("Session ended"))};
    });

    // Favourites: the account's with a bearer token, else those of the device
    // that shows its device key beside its device id. The key may come in the
    // header X-Device-Key, which proxies and access logs do not keep as they
    // keep a query; in the body or the query it is still taken.
    const auto deviceScopeOf = [](const ApiRequest &q, const QJsonObject &source) {
        // toString() gives an empty text for a missing field and also for one that is not a
        // string, so a numeric device_id is refused like an absent one.
        const QString deviceId = source.value(QStringLiteral("device_id")).toString();
        // Found because the network handler stores header names in lower case. handle() passes its
        // headers on as given, so its callers must use lower case too.
        const QByteArray headerKey = q.headers.value(QByteArrayLiteral("x-device-key"));
        const QString deviceKey = !headerKey.isEmpty() ? QString::fromUtf8(headerKey)
                                                       : source.value(QStringLiteral("device_key")).toString();
        // The limits include both ends: keys of 16 and 200 characters pass, 15 and 201 are
        // refused. The check applies equally to a key from the header, which wins over one in the
        // source.
        if (deviceId.isEmpty() || deviceKey.size() < 16 || deviceKey.size() > 200)
            throw HttpError(401,
                QStringLiteral("Sign in, or give the device_id and device_key (16 to 200 characters) whose "
                               "favourites these are"));
        return Favourites::deviceScope(deviceId, deviceKey);
    };
    // A bearer token, once present, decides: the request does not fall back to the device's
    // favourites if that token is refused. deviceScopeOf is captured by copy because the handlers
    // outlive this function.
    const auto scopeOf = [this, deviceScopeOf](const ApiRequest &q, const QJsonObject &source) {
        if (!q.bearerToken().isEmpty())
            return Favourites::userScope(m_accounts.requireUser(q).value(QStringLiteral("id")).toLongLong());
        return deviceScopeOf(q, source);
    };
    r.add("GET", QStringLiteral("/api/favourites"), [this, scopeOf](ApiRequest &q) {
        // The query items are put into a JSON object so that scopeOf() reads them as it reads a
        // body. An item that is missing becomes an empty text, which counts as not given.
        const QJsonObject source {
            {QStringLiteral("device_id"), q.query.queryItemValue(QStringLiteral("device_id"), QUrl::FullyDecoded)},
            {QStringLiteral("device_key"), q.query.queryItemValue(QStringLiteral("device_key"), QUrl::FullyDecoded)}};
        return ApiResponse {200, {{QStringLiteral("data"), m_favourites.list(scopeOf(q, source))}}};
    });
    r.add("POST", QStringLiteral("/api/favourites"), [this, scopeOf](ApiRequest &q) {
        m_favourites.add(scopeOf(q, q.body), field::requireInteger(q.body, QStringLiteral("server_id")));
        return ApiResponse {200, message(QStringLiteral("Added to favourites"))};
    });
    r.add("DELETE", QStringLiteral("/api/favourites"), [this, scopeOf](ApiRequest &q) {
        m_favourites.remove(scopeOf(q, q.body), field::requireInteger(q.body, QStringLiteral("server_id")));
        return ApiResponse {200, message(QStringLiteral("Removed from favourites"))};
    });
    r.add("POST", QStringLiteral("/api/favourites/merge"), [this, deviceScopeOf](ApiRequest &q) {
        const qint64 userId = m_accounts.requireUser(q).value(QStringLiteral("id")).toLongLong();
        // Asked for first, so that a missing device_id is reported as a missing field and not as
        // the 401 of deviceScopeOf().
        field::requireText(q.body, QStringLiteral("device_id"));
        // Uses deviceScopeOf() directly: this request carries a bearer token, with which scopeOf()
        // would return the account's scope as the source too.
        const int merged = m_favourites.merge(deviceScopeOf(q, q.body), Favourites::userScope(userId));
        return ApiResponse {200, {{QStringLiteral("success"), true}, {QStringLiteral("merged"), merged}}};
    });

    // Content
    r.add("GET", QStringLiteral("/api/plans"), [](ApiRequest &) {
        return ApiResponse {200, {{QStringLiteral("data"), Plans::toJson()}}};
    });
    r.add("GET", QStringLiteral("/api/ad-config"), [](ApiRequest &) {
        return ApiResponse {200, {{QStringLiteral("data"), adConfig()}}};
    });
    r.add("POST", QStringLiteral("/api/chat"), [this](ApiRequest &q) {
        // Comes before the chatEnabled check, so a signed-out caller is refused as such and does
        // not learn whether the assistant is on.
        m_accounts.requireUser(q);
        if (!m_options.chatEnabled)
            throw HttpError(503, QStringLiteral("The assistant is not available right now"));
        const QString question = field::requireText(q.body, QStringLiteral("message"));
        // The result is dropped: the context does not reach the assistant, which answers from the
        // question alone.
        field::optionalList(q.body, QStringLiteral("context"));
        if (question.trimmed().isEmpty())
            throw HttpError(400, QStringLiteral("Please type a question"));
        return ApiResponse {200, {{QStringLiteral("response"), Assistant::answer(question)}}};
    });

    // Decided once, when the Backend is built. Without the option the route is not registered at
    // all.
    if (m_options.devOutbox) {
        r.add("GET", QStringLiteral("/api/dev/outbox"), [this](ApiRequest &q) {
            // Lower-cased before the lookup, so the address may be typed in either case.
            const QString address = q.query.queryItemValue(QStringLiteral("address"), QUrl::FullyDecoded).toLower();
            return ApiResponse {200, {{QStringLiteral("data"), m_outbox.lastSent(address)}}};
        });
    }
}

// Does nothing when the free demo account is already there, so a restart with the same data keeps
// both accounts and their passwords as they are.
void Backend::seedDemoAccounts()
{
    // This one account stands for the pair: if only the Premium one has been removed, it is not
    // created again.
    if (m_db.one(QStringLiteral("SELECT 1 FROM users WHERE email = 'demo@veskvpn.test'")))
        return;
    // Both accounts belong to one transaction because the check above looks at the first only; a
    // first account stored without the second would keep the second from being added later.
    m_db.transaction([&] {
        m_accounts.createAccount(QStringLiteral("demo@veskvpn.test"), m_options.demoPassword, QStringLiteral("free"));
        m_accounts.createAccount(
            QStringLiteral("premium@veskvpn.test"), m_options.demoPassword, QStringLiteral("premium_monthly"));
    });
    // Printed after the transaction, so an exception while creating the accounts leaves no false
    // notice. The password itself is not shown, only the option it came from.
    QTextStream(stderr) << "demo accounts created: demo@veskvpn.test (free) and premium@veskvpn.test (Premium), "
                           "with the password given by --demo-password"
                        << Qt::endl;
}

} // namespace vesk::backend
