/*
 * Runs the connection notifier through connects, disconnects, restores, switches and reconnects,
 * and checks what it leaves in the providers, in the tunnel driver, in the stored free session and
 * at the backend. The first tests talk to a real backend process started once for the whole run;
 * the later ones script the backend's answers, and a few also script the executable that starts
 * the tunnel. A typical test sets up the answers, starts a call, moves the test clock by hand and
 * then checks the outcome. Order matters in that pattern: expected log lines are announced before
 * the call that prints them, and the clock moves once the driver has received its start.
 */
#include "core/providers/session_limit_controller.h"
#include "core/services/desktop_tunnel_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/tunnel_client.h"
#include "method_channel.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/scripted_backend.h"
#include "tunnel_contract.h"

#include <QTcpServer>
#include <QTest>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

// These texts are compared whole with connectionErrorProvider, so a change of wording in the app,
// even of the dash, fails the rows that use them.
const QString kRetry = u"Couldn't connect \u2014 please try again"_qs;
const QString kDeviceLimit = u"Device limit reached \u2014 disconnect another device or go Premium"_qs;
const QString kUnavailable = u"Server unavailable right now \u2014 try another location"_qs;
const QString kCancelled = QStringLiteral("Connection cancelled");

// Used twice: put into the backend's server lists as it stands, and parsed by nairobi(). Both
// sides therefore agree on id 7, the number the checks on the connected server look for.
const QByteArray kServerJson = R"({"id":7,"name":"Kenya Nairobi","hostname":"ke-7.vpn.test","public_ip":"127.0.0.1",
    "city":"Nairobi","country_code":"KE","status":"active","current_peers":1,"max_peers":100})";
const QByteArray kConfig = "[Interface]\nPrivateKey = aGYvtS5fn17ukFDyjZZzyG1br43wkVJarTKidZ1yUU1=\n"
                           "Address = 10.71.0.2/32\nDNS = 10.0.0.1\n\n"
                           "[Peer]\nPublicKey = cHVibGljIGtleSBwdWJsaWMga2V5IHB1YmxpYyBrZXk=\n"
                           "AllowedIPs = 10.0.0.0/8\nEndpoint = 127.0.0.1:51820\n";

Server nairobi()
{
    return Server::fromJson(QJsonDocument::fromJson(kServerJson).object());
}

// Id and city are all that differ from nairobi(), which is enough to tell from connectedServer()
// whether a switch went through: 8 after it, 7 if the old connection stayed. FreeBackend's server
// list does not hold this one; the tests hand it to switchTo() directly.
Server mombasa()
{
    Server server = nairobi();
    server.id = 8;
    server.city = QStringLiteral("Mombasa");
    return server;
}

// Builds the backend's answer to a free connect. The token and the cap are parameters so that a
// test can tell a second session from the first, for example "session-2" with 45 minutes against
// "session-1" with 60. The JSON writer escapes the line breaks of the configuration, so it can be
// passed in as plain text.
QByteArray freeGrant(
    int capMinutes = 60, const QByteArray &config = kConfig, const QString &token = QStringLiteral("session-1"))
{
    QJsonObject data;
    data.insert(QStringLiteral("config"), QString::fromUtf8(config));
    data.insert(QStringLiteral("session_token"), token);
    data.insert(QStringLiteral("session_cap_minutes"), capMinutes);
    QJsonObject body;
    body.insert(QStringLiteral("data"), data);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The path must match in full, including its /api prefix, and the method too: a GET and a POST on
// /api/peers are counted apart.
int countRequests(const ScriptedBackend &backend, const QByteArray &method, const QString &path)
{
    // std::count_if returns a signed difference type, while QCOMPARE wants the same type on both
    // sides; the cast lets callers compare with plain int literals.
    return static_cast<int>(std::count_if(backend.requests.cbegin(), backend.requests.cend(),
        [&](const ScriptedBackend::Seen &seen) { return seen.method == method && seen.path == path; }));
}

// The executable's side of the tunnel channel: stops succeed, starts get
// `startAnswer`. With it the app's real driver and client carry the answer
// to the connection flow.
struct Executable
{
    // The client gets a pointer to this registry and the handler below captures `this`, so the
    // object has to stay where it is and outlive the world that uses it. The tests declare it
    // before their ConnectionWorld, which makes it the later of the two to be destroyed.
    channel::ChannelRegistry registry;
    // Read anew at each start, so a test can refuse one connect and accept the next by assigning
    // to it in between.
    QByteArray startAnswer = channel::encodeSuccess(true);
    int starts = 0;

    Executable()
    {
        namespace contract = channel::tunnel;
        registry.setHandler(QString::fromLatin1(contract::kChannel),
            channel::MethodCallHandler::wrap([this](const channel::MethodCall &call, auto reply) {
                // Whatever is not a start is answered with success at once and is not counted, so
                // the stop a connect makes before its start cannot disturb the test.
                if (call.method != QLatin1String(contract::method::kStartTunnel)) {
                    reply(channel::encodeSuccess(true));
                    return;
                }
                // Counted before the answer goes out, so a refused start counts as well; that is
                // how the tests see that a refusal is not followed by another try.
                ++starts;
                reply(startAnswer);
            }));
    }

    // Puts the app's own service, desktop driver and client on top of the registry, so an error
    // code travels the same way as in the running app before it becomes a text. Tests that use
    // this override look at `starts` here rather than at world.driver.
    Override tunnel()
    {
        return tunnelServiceProvider.overrideWithValue(std::make_shared<TunnelService>(
            std::make_shared<DesktopTunnelService>(std::make_shared<TunnelClient>(&registry))));
    }
};

// A scripted backend that grants free sessions on the one server above.
struct FreeBackend : ScriptedBackend
{
    // The usual case, in which a connect is granted "session-1" for 60 minutes. Tests replace a
    // single answer by calling on() again with the same key, often after the first connect, so
    // that the next grant can be told from the first.
    FreeBackend()
    {
        on("GET /api/free/servers", 200, "{\"data\":[" + kServerJson + "]}");
        on("POST /api/free/connect", 200, freeGrant());
        on("POST /api/free/disconnect", 200, R"({"success":true})");
    }
};

QByteArray everythingConfig()
{
    // A copy, because replace() changes the array in place. The text to replace must match the
    // line in kConfig letter for letter: if that line changes and this one does not, nothing is
    // replaced and no error says so. The new value covers the whole of IPv4 and IPv6.
    QByteArray everything = kConfig;
    everything.replace("AllowedIPs = 10.0.0.0/8", "AllowedIPs = 0.0.0.0/0, ::/0");
    return everything;
}

QStringList releasedTokens(const ScriptedBackend &backend)
{
    // Tokens are kept in the order of the requests and duplicates stay in, so comparing with a
    // list of one token also catches a second release seen by then.
    QStringList tokens;
    for (const auto &seen : backend.requests) {
        if (seen.method == "POST" && seen.path == QLatin1String("/api/free/disconnect"))
            tokens << seen.json().value(QStringLiteral("session_token")).toString();
    }
    return tokens;
}

// Leaves a stored session as an earlier run of the client would, with the token "stored", which no
// scripted grant uses. The caller places the grant relative to the test clock: 20 minutes ago with
// a cap of 60 is a session that still has 40 minutes to run.
void writeSession(ConnectionWorld &world, LocalTimestamp startedAt, qint64 capMinutes, bool withConfig = true)
{
    FreeSessionCacheService cache(world.prefs);
    cache.write(capMinutes, withConfig ? QString::fromUtf8(kConfig) : QString(), nairobi(), QStringLiteral("stored"),
        startedAt);
    if (!withConfig) {
        // A record written by an older client may carry no configuration.
        QString raw = world.prefs->getString(QString::fromLatin1(FreeSessionCacheService::kKey)).value();
        // The pattern ends at the first quotation mark after the value begins, so it suits the
        // empty configuration written just above; a text with escaped quotes inside would be cut
        // in the middle and leave broken JSON.
        raw.replace(QRegularExpression(QStringLiteral("\"config\":\"[^\"]*\"")), QStringLiteral("\"config\":null"));
        world.prefs->setString(QString::fromLatin1(FreeSessionCacheService::kKey), raw);
    }
}

} // namespace

// Needed for the VpnConnectionState column of aTunnelThatHearsNothingIsLost: QTest stores table
// values as meta types. It has to stand at global scope and before the first addColumn or QFETCH
// with the type.
Q_DECLARE_METATYPE(VpnConnectionState)

class TestConnectionNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // Runs once, before the first test. The tests that use this backend share one process, so what
    // one of them leaves there is found by the next; that is why the account test compares the
    // number of peers with a count taken at its own start.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    // ----- against the reference backend -----

    void freePathConnectsAndDisconnectReleasesTheSession()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.setSettings(false, QStringLiteral("9.9.9.9 , 1.1.1.1"));
        const Server server = world.serverCalled(QStringLiteral("Nairobi"));

        world.connectTo(server);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
        // The tunnel was stopped first, then started with the rewritten text.
        QCOMPARE(world.driver->stops, 1);
        QCOMPARE(world.driver->started.size(), 1);
        // This provider holds the text as the backend sent it, with the backend's DNS servers; the
        // rewritten text goes to the driver alone. The stored session is compared with the same
        // value further down, so a restart begins from the backend's text too.
        const QString backendConfig = world.read(currentConfigProvider).value();
        QVERIFY(backendConfig.contains(QStringLiteral("DNS = 1.1.1.1, 1.0.0.1")));
        QVERIFY(world.driver->started.first().contains(QStringLiteral("DNS = 9.9.9.9, 1.1.1.1\n")));
        QCOMPARE(world.read(dnsProvider), std::optional<QString>(QStringLiteral("9.9.9.9 , 1.1.1.1")));
        QVERIFY(world.read(networkIpProvider).value().startsWith(QStringLiteral("10.71.")));
        QCOMPARE(world.connection().connectedServer()->id, server.id);
        // The test clock stands still unless it is moved, so the start of the session can be
        // compared with now() exactly.
        QCOMPARE(world.connection().freeSessionStart(), std::optional<LocalTimestamp>(world.clock->now()));

        // The session is persisted for a restart, and the last server kept.
        const auto stored = FreeSessionCacheService(world.prefs).read();
        QVERIFY(stored);
        QCOMPARE(stored->server.id, server.id);
        QCOMPARE(stored->config, std::optional<QString>(backendConfig));
        // Retried for a while because the last server may be saved after the connect has already
        // returned.
        QTRY_COMPARE(world.read(settingsProvider).lastServerId, std::optional<qint64>(server.id));
        // Taken before the disconnect, which deletes the stored record; the token is needed
        // afterwards to ask the backend about the session.
        const QString token = stored->session_token;

        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->stops, 2);
        // The four cells belong to one connection and must be emptied together. The list holds
        // their addresses, which works because they share one type.
        for (const auto *cell : {&currentConfigProvider, &networkIpProvider, &dnsProvider, &publicIpProvider})
            QCOMPARE(world.read(*cell), std::nullopt);
        QCOMPARE(world.connection().connectedServer(), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        // Released at the backend: the token no longer names a session.
        JsonHttp http(m_backend->baseUrl());
        QJsonObject release;
        release.insert(QStringLiteral("session_token"), token);
        QTRY_COMPARE(http.post(QStringLiteral("/free/disconnect"), release).status, 404);
    }

    void accountPathRegistersTheDeviceOnceAndReusesIt()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QStringLiteral("demo-password"));
        world.setSettings(false, QString());
        const Server server = world.serverCalled(QStringLiteral("Frankfurt"));
        // The process is shared and the account may already have peers, so the checks below are
        // made against this number and not against a fixed one.
        const int before = static_cast<int>(awaitTask(world.container.future(peersProvider)).size());

        world.connectTo(server);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // With no DNS setting the configuration's own servers are shown, and
        // the text reaches the tunnel as the backend sent it.
        QCOMPARE(world.read(dnsProvider), std::optional<QString>(QStringLiteral("1.1.1.1, 1.0.0.1")));
        QCOMPARE(world.driver->started.first(), world.read(currentConfigProvider).value());
        // The account path has no free session: there is no grant time to count from and nothing
        // is stored for a restart.
        QCOMPARE(world.connection().freeSessionStart(), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        const QList<Peer> peers = awaitTask(world.container.future(peersProvider));
        QCOMPARE(peers.size(), before + 1);
        QCOMPARE(peers.last().device_name, std::optional<QString>(QStringLiteral("testhost (Debian 12)")));

        world.disconnect();
        // The second connect to the same server must find the peer made by the first. The number
        // of peers stays at before + 1, and the driver is started with the very same text as the
        // first time.
        world.connectTo(server);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(awaitTask(world.container.future(peersProvider)).size(), before + 1);
        QCOMPARE(world.driver->started.size(), 2);
        QCOMPARE(world.driver->started.at(0), world.driver->started.at(1));
        world.disconnect();
    }

    void anotherUserOfTheMachineCannotTakeOverTheFreeSession()
    {
        // Two users of one machine: the same machine id, each with a
        // preference file (and so a device key) of their own.
        ConnectionWorld owner(m_backend->baseUrl());
        ConnectionWorld other(m_backend->baseUrl());
        const Server server = owner.serverCalled(QStringLiteral("Nairobi"));
        owner.connectTo(server);
        // Read now, while the record is still the first session's: ownerAgain shares this
        // preference store and writes its own session into it later.
        const QString ownerToken = FreeSessionCacheService(owner.prefs).read()->session_token;

        other.connectTo(server);
        QCOMPARE(other.state(), VpnConnectionState::connected);
        const QString otherToken = FreeSessionCacheService(other.prefs).read()->session_token;
        QVERIFY(otherToken != ownerToken);

        // The owner, having lost its token, still replaces its own session.
        ConnectionWorld ownerAgain(m_backend->baseUrl(), {preferenceStoreProvider.overrideWithValue(owner.prefs)});
        // This world shares the owner's preference store, and with it the owner's device key, but
        // it is a new client that connects without restoring first. The backend must see the same
        // owner and replace the old session, not the other user's.
        ownerAgain.connectTo(server);
        QCOMPARE(ownerAgain.state(), VpnConnectionState::connected);

        JsonHttp http(m_backend->baseUrl());
        // Asking is not free of effect: a token that still names a session is released by the
        // question and gives 200, one that is already gone gives 404. Each token can therefore be
        // asked about once in a meaningful way.
        const auto release = [&](const QString &token) {
            QJsonObject body;
            body.insert(QStringLiteral("session_token"), token);
            return http.post(QStringLiteral("/free/disconnect"), body).status;
        };
        QCOMPARE(release(ownerToken), 404); // replaced by its own owner
        QCOMPARE(release(otherToken), 200); // untouched by the owner's reconnect
        // Without this check the test could pass for the wrong reason: the two worlds really must
        // have had different device keys on the one machine.
        QVERIFY(owner.prefs->getString(QStringLiteral("device_key_v1"))
            != other.prefs->getString(QStringLiteral("device_key_v1")));
    }

    // ----- scripted answers -----

    void anInactivePeerOnTheServerIsNotReused()
    {
        ScriptedBackend backend;
        backend.on("POST /api/auth/login", 200,
            R"({"success":true,"bearer_token":"b","user":{"id":1,"email":"a@b.c"},"entitlement":{"plan":"free"}})");
        // Neither peer fits. Number 3 is on the wanted server 7 but inactive, number 4 is active
        // but on server 8. Matching by server alone would pick 3, and matching by activity alone
        // would pick 4.
        backend.on("GET /api/peers", 200,
            R"({"data":[{"id":3,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":false,"server":{"id":7,"name":"Kenya Nairobi","city":"Nairobi","country_code":"KE"}},
                        {"id":4,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":true,"server":{"id":8,"name":"Lagos","city":"Lagos","country_code":"NG"}}]})");
        backend.on("POST /api/peers", 201,
            R"({"data":{"id":9,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":true,"server":{"id":7,"name":"Kenya Nairobi","city":"Nairobi","country_code":"KE"}}})");
        // The answer is put together by hand here, so the line breaks must be turned into the two
        // characters \n: a raw line break is not allowed inside a JSON string. The copy keeps
        // kConfig itself unchanged.
        backend.on("GET /api/peers/9/wireguard-config", 200,
            "{\"data\":{\"config\":\"" + QByteArray(kConfig).replace("\n", "\\n") + "\"}}");
        ConnectionWorld world(backend.baseUrl());
        world.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"));

        world.connectTo(nairobi());
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/peers")), 1);
        // The last request names peer 9, the one just created, which shows that its configuration
        // was fetched and not that of peer 3 or 4.
        QCOMPARE(backend.requests.last().path, QStringLiteral("/api/peers/9/wireguard-config"));
        // Takes the body of the first POST that creates a peer. If there was none the object is
        // empty, its server_id reads as 0, and the comparison with 7 below fails instead of
        // crashing.
        const QJsonObject created = [&] {
            for (const auto &seen : backend.requests) {
                if (seen.method == "POST" && seen.path == QLatin1String("/api/peers"))
                    return seen.json();
            }
            return QJsonObject();
        }();
        QCOMPARE(created.value(QStringLiteral("server_id")).toInt(), 7);
        QCOMPARE(created.value(QStringLiteral("device_type")).toString(), QStringLiteral("linux"));
    }

    void connectFailuresGiveOneText_data()
    {
        // The last row alone makes the tunnel itself fail; the others fail in the backend's
        // answer. The device limit has its own text, 500 and 502 read as an unavailable server,
        // and the rest, including a 200 whose body cannot be used, ends in the retry text.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("tunnelFailure");
        QTest::addColumn<QString>("text");
        QTest::newRow("403 device limit")
            << 403 << QByteArray(R"({"message":"Device limit reached"})") << QString() << kDeviceLimit;
        QTest::newRow("502") << 502 << QByteArray(R"({"message":"bad gateway"})") << QString() << kUnavailable;
        QTest::newRow("500 without a body") << 500 << QByteArray() << QString() << kUnavailable;
        QTest::newRow("404") << 404 << QByteArray(R"({"message":"No such server"})") << QString() << kRetry;
        QTest::newRow("429") << 429 << QByteArray(R"({"message":"slow down"})") << QString() << kRetry;
        QTest::newRow("malformed grant") << 200 << QByteArray(R"({"data":{"config":5}})") << QString() << kRetry;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << QString() << kRetry;
        QTest::newRow("tunnel refused") << 200 << freeGrant() << QStringLiteral("Failed to start VPN tunnel: no")
                                        << kRetry;
    }

    void connectFailuresGiveOneText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, tunnelFailure);
        QFETCH(QString, text);
        FreeBackend backend;
        // Replaces the grant that FreeBackend set up in its constructor; the row of the refused
        // tunnel puts a valid grant back, so there the failure comes after the backend's part is
        // done.
        backend.on("POST /api/free/connect", status, body);
        ConnectionWorld world(backend.baseUrl());
        world.driver->startFailure = tunnelFailure;

        // Has to come before the connect. It covers one message, and the test also fails if that
        // message is not printed, so this checks that the failure is logged as well as keeping the
        // output quiet.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Connection failed: ")));
        world.connectTo(nairobi());
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.read(connectionErrorProvider), std::optional<QString>(text));
        QCOMPARE(world.connection().connectedServer(), std::nullopt);

        // The text stays until the next connect starts, not through a disconnect.
        world.disconnect();
        QCOMPARE(world.read(connectionErrorProvider), std::optional<QString>(text));
        // Both possible causes are removed, whichever the row used, and the same world connects
        // again. This shows that a failed attempt does not leave the notifier stuck.
        backend.on("POST /api/free/connect", 200, freeGrant());
        world.driver->startFailure.clear();
        world.connectTo(nairobi());
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
        QCOMPARE(world.state(), VpnConnectionState::connected);
    }

    // Every code the executable may answer a start with, and the app's own
    // for an answer it cannot read, has its one text.
    void eachTunnelErrorCodeHasItsText_data()
    {
        namespace error = channel::tunnel::error;
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("declined") << QString::fromLatin1(error::kCancelled) << kCancelled;
        QTest::newRow("service failed") << QString::fromLatin1(error::kTunnelError)
                                        << u"Couldn't start the VPN tunnel \u2014 please try again"_qs;
        QTest::newRow("configuration not handed over") << QString::fromLatin1(
            error::kConfigWrite) << u"Couldn't prepare the VPN configuration \u2014 please try again"_qs;
        QTest::newRow("arguments refused") << QString::fromLatin1(error::kInvalidArgs) << kRetry;
        QTest::newRow("unreadable answer") << QString::fromLatin1(TunnelClient::kBadAnswer) << kRetry;
        // A code the app has no entry for must still end in a readable text, so an app can work
        // with an executable newer than itself.
        QTest::newRow("a code of a newer executable") << QStringLiteral("QUOTA") << kRetry;
    }

    void eachTunnelErrorCodeHasItsText()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        FreeBackend backend;
        Executable executable;
        // The message differs from every text in the table on purpose: the user's text must be
        // chosen by the code, and the executable's own wording must not show through.
        executable.startAnswer = channel::encodeError(code, QStringLiteral("as the executable put it"));
        ConnectionWorld world(backend.baseUrl(), {executable.tunnel()});

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Connection failed: ")));
        world.connectTo(nairobi());
        QCOMPARE(executable.starts, 1);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.read(connectionErrorProvider), std::optional<QString>(text));
    }

    // A declined administrator prompt is the user's choice, not a failure:
    // back to disconnected as before the connect, saying so, with nothing of
    // the attempt kept: no granted session to restore at the next start.
    void aDeclinedPromptGoesBackToDisconnected()
    {
        FreeBackend backend;
        Executable executable;
        executable.startAnswer = channel::encodeError(
            QString::fromLatin1(channel::tunnel::error::kCancelled), QStringLiteral("Connection cancelled"));
        ConnectionWorld world(backend.baseUrl(), {executable.tunnel()});
        // Collects changes, not the state the world begins in. The comparison with the whole list
        // therefore proves that the attempt went from connecting straight to disconnected, without
        // passing through connected or disconnecting.
        QList<VpnConnectionState> states;
        auto watching = world.container.listen(
            connectionStateProvider, [&](const auto *, VpnConnectionState next) { states << next; });

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Connection failed: ")));
        world.connectTo(nairobi());
        QCOMPARE(states, (QList {VpnConnectionState::connecting, VpnConnectionState::disconnected}));
        QCOMPARE(world.read(connectionErrorProvider), std::optional<QString>(kCancelled));
        QCOMPARE(world.connection().connectedServer(), std::nullopt);
        for (const auto *cell : {&currentConfigProvider, &networkIpProvider, &dnsProvider, &publicIpProvider})
            QCOMPARE(world.read(*cell), std::nullopt);
        QCOMPARE(world.connection().freeSessionStart(), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        // The grant had already been given when the prompt was declined, so the session has to be
        // handed back. The release may be sent after the connect has returned, hence the waiting;
        // once it has arrived, last() is that request.
        QTRY_COMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(backend.requests.last().json().value(QStringLiteral("session_token")).toString(),
            QStringLiteral("session-1"));

        // The next start of the client finds nothing to bring back.
        awaitTask(world.connection().restoreSessionIfNeeded());
        // Still the one start of the declined attempt: the restore found no stored session and did
        // not bring up the prompt a second time.
        QCOMPARE(executable.starts, 1);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);

        // And the next connect, accepted this time, connects.
        executable.startAnswer = channel::encodeSuccess(true);
        world.connectTo(nairobi());
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
    }

    void aBackendThatNeverAnswersEndsInTheRetryText()
    {
        // Listens on a free port but does not take up or answer a connection. A client can connect
        // and send its request, then waits for a reply that does not come, so it is the timeout
        // that must end the attempt.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        const QString base = QStringLiteral("http://127.0.0.1:%1/api").arg(silent.serverPort());
        // The client is replaced by one with timeouts of 300 ms of real time, so the test does not
        // sit through the usual ones. The address is given twice because the replacement client
        // does not get it from the world.
        ConnectionWorld world(base,
            {apiClientProvider.overrideWithValue(std::make_shared<ApiClient>(
                ApiClientOptions {.baseUrl = base, .connectTimeout = 300ms, .receiveTimeout = 300ms},
                SecureStore::memoryOnly()))});
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Connection failed: ")));
        world.connectTo(nairobi());
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.read(connectionErrorProvider), std::optional<QString>(kRetry));
    }

    void connectPressedTwiceConnectsOnce()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        // Two seconds of the test clock, not of real time: the start stays open until the clock is
        // advanced, which leaves room to make other calls while the connect is under way.
        world.driver->startTakes = 2s;
        auto first = world.connection().connect(nairobi());
        // Waits until the driver holds the start before the clock may move. Advanced any earlier,
        // the two seconds could be over before the driver begins to count them, and the connect
        // would hang.
        QTRY_COMPARE(world.driver->started.size(), 1);
        QCOMPARE(world.state(), VpnConnectionState::connecting);

        awaitTask(world.connection().connect(nairobi())); // returns at once
        awaitTask(world.connection().toggle(nairobi())); // nothing while connecting
        world.clock->advance(2s);
        awaitTask(std::move(first));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 1);
        QCOMPARE(world.driver->started.size(), 1);

        awaitTask(world.connection().connect(nairobi())); // ignored while connected
        QCOMPARE(world.driver->started.size(), 1);

        // And while a disconnect runs.
        world.driver->stopTakes = 2s;
        // The task is kept and not awaited, so the state in between can be looked at: it is
        // disconnecting as soon as the call has been made and stays so until the clock moves.
        auto disconnecting = world.connection().disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnecting);
        awaitTask(world.connection().connect(nairobi()));
        QCOMPARE(world.state(), VpnConnectionState::disconnecting);
        world.clock->advance(2s);
        awaitTask(std::move(disconnecting));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->started.size(), 1);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 1);
    }

    // A disconnect always wins: the connect under way takes its own tunnel
    // down again when it ends and hands its session back.
    void aDisconnectDuringAConnectWins()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.driver->startTakes = 2s;
        auto connecting = world.connection().connect(nairobi());
        QTRY_COMPARE(world.driver->started.size(), 1);

        QCOMPARE(world.connection().endSessionForReconnect().isReady(), true); // none while connecting
        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        // The first stop is the one a connect makes before its start, the second is this
        // disconnect. The third, below, is made by the connect itself: its start ends after the
        // disconnect, and the tunnel it brought up has to go again.
        QCOMPARE(world.driver->stops, 2);
        world.clock->advance(2s);
        awaitTask(std::move(connecting));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->stops, 3);
        QVERIFY(!world.driver->running);
        QCOMPARE(world.connection().connectedServer(), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        QTRY_COMPARE(releasedTokens(backend), QStringList {QStringLiteral("session-1")});
    }

    void aFailedStopStillEndsDisconnectedAndReleasesTheSession()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.connectTo(nairobi());
        // Set after the connect, which makes a stop of its own before the start, so that the
        // failure strikes the disconnect alone.
        world.driver->stopFailure = QStringLiteral("Failed to stop VPN tunnel: Disconnect cancelled");

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Disconnect failed: ")));
        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        for (const auto *cell : {&currentConfigProvider, &networkIpProvider, &dnsProvider, &publicIpProvider})
            QCOMPARE(world.read(*cell), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        QTRY_COMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(backend.requests.last().json().value(QStringLiteral("session_token")).toString(),
            QStringLiteral("session-1"));
        // The server of the failed stop is still named until a later connect.
        QCOMPARE(world.connection().connectedServer()->id, 7);
    }

    void endingASessionForReconnectReturnsItsServer()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.connectTo(nairobi());
        const auto server = awaitTask(world.connection().endSessionForReconnect());
        QVERIFY(server);
        QCOMPARE(server->id, 7);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        awaitTask(world.connection().reconnect(*server));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // The state is connected by now, so this call must do nothing. Two grants in all are
        // expected: one from the first connect and one from the first reconnect.
        awaitTask(world.connection().reconnect(*server)); // only from disconnected
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 2);
    }

    // ----- restore and auto-connect -----

    void restoreTakesOverALiveSession()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        // 20 minutes into a cap of 60, so the session is still good and can be taken over.
        const LocalTimestamp grantedAt = world.clock->now().plus(-20min);
        writeSession(world, grantedAt, 60);

        awaitTask(world.connection().restoreSessionIfNeeded());
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // Unlike a connect, the restore does not stop a tunnel before it starts its own.
        QCOMPARE(world.driver->stops, 0);
        QCOMPARE(world.driver->started.size(), 1);
        QVERIFY(world.driver->started.first().contains(QStringLiteral("DNS = 8.8.8.8, 1.1.1.1")));
        QCOMPARE(world.read(currentConfigProvider), std::optional<QString>(QString::fromUtf8(kConfig)));
        QCOMPARE(world.read(networkIpProvider), std::optional<QString>(QStringLiteral("10.71.0.2")));
        QCOMPARE(world.read(dnsProvider), std::nullopt);
        QCOMPARE(world.read(selectedServerProvider)->id, 7);
        QCOMPARE(world.connection().freeSessionStart(), std::optional<LocalTimestamp>(grantedAt));
        QVERIFY(backend.requests.isEmpty()); // the stored token is trusted

        // The cap granted with the session comes back with it.
        QCOMPARE(world.connection().freeSessionCapMinutes(), std::optional<qint64>(60));

        // Its elapsed time counts from the first grant.
        QCOMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(20min));
        QTRY_COMPARE(world.read(connectionStartedAtProvider), std::optional<LocalTimestamp>(grantedAt));

        // The stored token is what the disconnect releases.
        world.disconnect();
        QTRY_COMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(
            backend.requests.last().json().value(QStringLiteral("session_token")).toString(), QStringLiteral("stored"));
    }

    void restoreClearsWhatCannotBeTakenOver_data()
    {
        QTest::addColumn<int>("minutesAgo");
        QTest::addColumn<bool>("withConfig");
        QTest::addColumn<QString>("startFailure");
        QTest::addColumn<int>("stops");
        // The cap is 60 minutes in each row, so 61 minutes ago is just past it. The other two
        // sessions are 5 minutes old and would still be good; they fail for lack of a
        // configuration or because the tunnel will not start. A stop is expected in each case,
        // also where no start was made.
        QTest::newRow("expired") << 61 << true << QString() << 1;
        QTest::newRow("no configuration") << 5 << false << QString() << 1;
        QTest::newRow("tunnel refuses") << 5 << true << QStringLiteral("Failed to start VPN tunnel: x") << 1;
    }

    void restoreClearsWhatCannotBeTakenOver()
    {
        QFETCH(int, minutesAgo);
        QFETCH(bool, withConfig);
        QFETCH(QString, startFailure);
        QFETCH(int, stops);
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.driver->startFailure = startFailure;
        writeSession(world, world.clock->now().plus(-std::chrono::minutes(minutesAgo)), 60, withConfig);

        awaitTask(world.connection().restoreSessionIfNeeded());
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->stops, stops);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        // The restore ends without an error text, also when the tunnel refused: nothing appears on
        // the page for an attempt the user did not ask for.
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
        QCOMPARE(world.connection().freeSessionCapMinutes(), std::nullopt);
    }

    // The granted cap belongs to the session: a disconnect forgets it, and
    // the next grant brings its own.
    void theGrantedCapFollowsTheSession()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        // The stored cap is 45 and FreeBackend grants 60, so the value shows where it came from:
        // 45 after the restore, nothing after the disconnect, 60 after the new grant.
        writeSession(world, world.clock->now().plus(-5min), 45);
        awaitTask(world.connection().restoreSessionIfNeeded());
        QCOMPARE(world.connection().freeSessionCapMinutes(), std::optional<qint64>(45));
        world.disconnect();
        QCOMPARE(world.connection().freeSessionCapMinutes(), std::nullopt);
        world.connectTo(nairobi());
        QCOMPARE(world.connection().freeSessionCapMinutes(), std::optional<qint64>(60));
        QCOMPARE(FreeSessionCacheService(world.prefs).read()->cap_minutes, qint64(60));
    }

    void autoConnectPicksTheLastServer_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<int>("lastServerId");
        QTest::addColumn<int>("expected"); // 0: no connect
        QTest::newRow("last server") << true << 7 << 7;
        // The backend's list holds server 7 and nothing else, so the remembered 99 cannot be found
        // and the first entry, 7, is taken.
        QTest::newRow("last server gone: the first") << true << 99 << 7;
        QTest::newRow("setting off") << false << 7 << 0;
    }

    void autoConnectPicksTheLastServer()
    {
        QFETCH(bool, autoConnect);
        QFETCH(int, lastServerId);
        QFETCH(int, expected);
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        auto &settings = world.container.notifier(settingsProvider);
        // Both settings are awaited before autoConnect() runs, so that it decides on the values of
        // this row.
        awaitTask(settings.setAutoConnect(autoConnect));
        awaitTask(settings.setLastServerId(lastServerId));

        awaitTask(world.connection().autoConnect());
        if (expected == 0) {
            QCOMPARE(world.state(), VpnConnectionState::disconnected);
            QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 0);
            return;
        }
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // The last request is the free connect, and its body names the server that was chosen.
        QCOMPARE(backend.last().json().value(QStringLiteral("server_id")).toInt(), expected);
    }

    void aRestoredSessionMakesAutoConnectANoOp()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        auto &settings = world.container.notifier(settingsProvider);
        awaitTask(settings.setAutoConnect(true));
        awaitTask(settings.setLastServerId(7));
        // With the settings above autoConnect() would connect to server 7 by itself. The restored
        // session comes first, so the one start counted below is the restore's and no new grant is
        // asked for.
        writeSession(world, world.clock->now().plus(-5min), 60);
        awaitTask(world.connection().restoreSessionIfNeeded());
        awaitTask(world.connection().autoConnect());
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 0);
        QCOMPARE(world.driver->started.size(), 1);
    }

    // ----- elapsed time -----

    void elapsedTimeTicksWhileConnected()
    {
        ScriptedBackend backend;
        backend.on("POST /api/auth/login", 200,
            R"({"success":true,"bearer_token":"b","user":{"id":1,"email":"a@b.c"},"entitlement":{"plan":"free"}})");
        // An active peer on server 7 is already there, so the connect reuses it and goes straight
        // to its configuration. On this account path the time counts from the connection and not
        // from a grant.
        backend.on("GET /api/peers", 200,
            R"({"data":[{"id":4,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":true,"server":{"id":7,"name":"Kenya Nairobi","city":"Nairobi","country_code":"KE"}}]})");
        // In a raw string \n stays two characters, which is the escape JSON needs inside a string
        // value.
        backend.on(
            "GET /api/peers/4/wireguard-config", 200, R"({"data":{"config":"[Interface]\nAddress = 10.1.0.2/32\n"}})");
        ConnectionWorld world(backend.baseUrl());
        world.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"));
        // Watched, as the connect page does.
        int ticks = 0;
        auto watching
            = world.container.listen(connectionElapsedProvider, [&ticks](const auto *, const auto &) { ++ticks; });
        QCOMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(0ms));

        // If this time were counted, the check after the next 3 seconds would read 13 s instead of
        // 3 s.
        world.clock->advance(10s); // before connecting: not counted
        world.connectTo(nairobi());
        const LocalTimestamp connectedAt = world.clock->now();
        QTRY_COMPARE(world.read(connectionStartedAtProvider), std::optional<LocalTimestamp>(connectedAt));
        world.clock->advance(3s);
        QCOMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(3s));

        // Hidden, it holds still and wakes nobody; shown again, it is up to
        // date at once and ticks on.
        world.container.set(appLifecycleProvider, AppLifecycleState::paused);
        QCoreApplication::processEvents();
        // Reset after the events have run, so that a notification caused by the pause itself is
        // not taken for a tick during the hidden 5 seconds.
        ticks = 0;
        world.clock->advance(5s);
        QCOMPARE(ticks, 0);
        world.container.set(appLifecycleProvider, AppLifecycleState::resumed);
        // 3 s before and 5 s hidden make 8 s. The hidden time is part of the result, so the value
        // has to come from the start time and not from the number of ticks; one more second then
        // makes 9.
        QTRY_COMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(8s));
        world.clock->advance(1s);
        QCOMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(9s));

        world.disconnect();
        QCOMPARE(world.read(connectionElapsedProvider).value(), std::optional<std::chrono::milliseconds>(0ms));
        QTRY_COMPARE(world.read(connectionStartedAtProvider), std::nullopt);
    }

    // ----- a tunnel that ends on its own -----

    void aTunnelThatEndsOnItsOwnSettlesOnDisconnected_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QByteArray>("config");
        // Whether the kill switch stays blocking once the tunnel is gone.
        QTest::addColumn<bool>("held");
        // A tunnel with a kill switch is reconnected first: see
        // aLostTunnelUnderAKillSwitchIsReconnected.
        QTest::newRow("kill switch off") << false << kConfig << false;
    }

    void aTunnelThatEndsOnItsOwnSettlesOnDisconnected()
    {
        QFETCH(bool, killSwitch);
        QFETCH(QByteArray, config);
        QFETCH(bool, held);
        FreeBackend backend;
        backend.on("POST /api/free/connect", 200, freeGrant(60, config));
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(killSwitch, QString());
        world.connectTo(nairobi());
        QVERIFY(world.driver->running);

        // Nothing is asked while the tunnel runs, other than the status.
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval * 3);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // One question for each interval that has passed: three intervals, three questions.
        QCOMPARE(world.driver->statusQueries, 3);

        world.driver->running = false; // the service died
        // The first question after the end finds the tunnel down, but that is not acted on yet. A
        // second one follows after kTunnelRecheckDelay, and the end is accepted once it says the
        // same, because a service that is being restarted looks ended for a moment too.
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval);
        QCOMPARE(world.state(), VpnConnectionState::connected); // asked once more first
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: the tunnel ended on its own");
        world.clock->advance(ConnectionNotifier::kTunnelRecheckDelay);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        const QString notice = world.read(connectionNoticeProvider).value();
        QCOMPARE(notice.contains(QStringLiteral("kill switch")), held);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        // The tunnel is gone, but the backend still counts the session, so it must be handed back
        // here as after an ordinary disconnect.
        QTRY_COMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(world.connection().connectedServer(), std::nullopt);

        // No more status questions once disconnected.
        const int queries = world.driver->statusQueries;
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval * 3);
        QCOMPARE(world.driver->statusQueries, queries);

        // With the kill switch left blocking, a disconnect lifts it.
        const int stops = world.driver->stops;
        // The client is already disconnected. With no kill switch holding the network there is
        // nothing to lift, so the driver must not be asked to stop, which could mean an
        // administrator prompt for nothing.
        world.disconnect();
        QCOMPARE(world.driver->stops, stops + (held ? 1 : 0));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        world.disconnect();
        QCOMPARE(world.driver->stops, stops + (held ? 1 : 0));

        // The next connection clears the notice.
        world.connectTo(nairobi());
        QCOMPARE(world.read(connectionNoticeProvider), std::nullopt);
    }

    // A tunnel that sends and hears nothing back is lost like one whose
    // service ended, while an idle one never is: with a kill switch it is
    // reconnected, without one the user is told.
    void aTunnelThatHearsNothingIsLost_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<VpnConnectionState>("after");
        QTest::newRow("kill switch on, sending") << true << true << VpnConnectionState::connecting;
        QTest::newRow("kill switch off, sending") << false << true << VpnConnectionState::disconnected;
        QTest::newRow("idle") << true << false << VpnConnectionState::connected;
    }

    void aTunnelThatHearsNothingIsLost()
    {
        QFETCH(bool, killSwitch);
        QFETCH(bool, sending);
        QFETCH(VpnConnectionState, after);
        FreeBackend backend;
        backend.on("POST /api/free/connect", 200, freeGrant(60, kConfig));
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(killSwitch, QString());
        // Both byte counters begin at the same value and the loop raises txBytes alone, so what
        // has been received stands still throughout. That is the picture of a tunnel without an
        // answer.
        world.driver->counters = TunnelTraffic {5000, 5000, std::nullopt};
        world.connectTo(nairobi());
        QCOMPARE(world.state(), VpnConnectionState::connected);

        // Half a minute of sending into the void, or of nothing at all.
        if (sending)
            QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: the tunnel gets no answer");
        // At most 15 samples, and fewer when the notifier gives the tunnel up: the loop ends as
        // soon as the state is no longer connected, so that the clock does not run on into the
        // reconnect. The idle row goes through the whole loop and must come out still connected.
        for (int tick = 0; tick < 15 && world.state() == VpnConnectionState::connected; ++tick) {
            if (sending)
                world.driver->counters->txBytes += 1500;
            world.clock->advance(TunnelLivenessWatch::kSampleInterval);
        }
        QCOMPARE(world.state(), after);
        QCOMPARE(world.driver->running, true); // never taken down on the way
        if (after == VpnConnectionState::disconnected)
            QVERIFY(world.read(connectionNoticeProvider));
    }

    // With a kill switch the network stays closed: the same server is tried
    // again after 1 s, 3 s and 9 s, and without success the network stays
    // blocked with the reason. The tunnel is never removed on the way.
    void aLostTunnelUnderAKillSwitchIsReconnected_data()
    {
        // The setting is not the sole way to a closed network. In the last row it is off, but the
        // configuration routes everything, and the loss must be handled in the same way.
        QTest::addColumn<bool>("killSwitchSetting");
        QTest::addColumn<int>("failedTries"); // 3: none works
        QTest::newRow("the setting; back at the first try") << true << 0;
        QTest::newRow("the setting; back at the third try") << true << 2;
        QTest::newRow("the setting; none comes back") << true << 3;
        QTest::newRow("a configuration that routes everything; none comes back") << false << 3;
    }

    void aLostTunnelUnderAKillSwitchIsReconnected()
    {
        QFETCH(bool, killSwitchSetting);
        QFETCH(int, failedTries);
        const QByteArray config = killSwitchSetting ? kConfig : everythingConfig();
        FreeBackend backend;
        backend.on("POST /api/free/connect", 200, freeGrant(60, config));
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(killSwitchSetting, QString());
        world.connectTo(nairobi());
        // Changed once the first session is running, so that the tries to reconnect get
        // "session-2" and the token shows which session was kept and which was handed back.
        backend.on("POST /api/free/connect", 200, freeGrant(60, config, QStringLiteral("session-2")));
        const int stops = world.driver->stops;

        world.driver->running = false;
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: the tunnel ended on its own");
        // The two waits in one step: the interval until the tunnel is found down, and the delay
        // until the second question confirms it.
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval + ConnectionNotifier::kTunnelRecheckDelay);
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);

        world.driver->startFailure = QStringLiteral("Failed to start VPN tunnel: x");
        for (int i = 0; i < 3; ++i) {
            // Starts fail until the try with this index. With failedTries at 2 the tries 0 and 1
            // fail and the third works; with 0 the first one works; with 3 the index is not
            // reached and none does.
            if (i == failedTries)
                world.driver->startFailure.clear();
            else
                QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Reconnect failed: ")));
            const auto wait = ConnectionNotifier::kReconnectDelays.at(static_cast<std::size_t>(i));
            // Stops one millisecond short of the try to show that it does not come early: the
            // first connect and the i tries before make 1 + i requests. The last millisecond sets
            // it off, and the driver then counts 2 + i starts, so 2 after the first try and 4
            // after the third.
            world.clock->advance(wait - 1ms);
            QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 1 + i); // not before its time
            world.clock->advance(1ms);
            QTRY_COMPARE(world.driver->started.size(), 2 + i);
            if (i == failedTries)
                break;
            // After a failed first or second try the notifier stays in connecting, for it will try
            // again; after the third it gives up and goes to disconnected.
            QTRY_COMPARE(world.state(), i == 2 ? VpnConnectionState::disconnected : VpnConnectionState::connecting);
        }

        if (failedTries < 3) {
            QTRY_COMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.connection().connectedServer()->id, 7);
            // The lost tunnel was replaced in place. A stop on the way would have opened the
            // network for a moment, which is what the kill switch is there to prevent.
            QCOMPARE(world.driver->stops, stops);
            QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
            // The lost session is handed back once the new one runs.
            QTRY_VERIFY(releasedTokens(backend).contains(QStringLiteral("session-1")));
            QCOMPARE(FreeSessionCacheService(world.prefs).read()->session_token, QStringLiteral("session-2"));
            return;
        }

        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        const auto block = world.read(connectionBlockProvider);
        QVERIFY(block);
        QCOMPARE(block->reason, ConnectionBlock::Reason::connectionLost);
        QCOMPARE(block->text, QStringLiteral("The connection to the server was lost"));
        QVERIFY(world.read(connectionErrorProvider));
        QCOMPARE(world.driver->stops, stops);
        QTRY_VERIFY(releasedTokens(backend).contains(QStringLiteral("session-1")));
        // No more tries.
        world.clock->advance(60s);
        // One start of the first connect and three tries; a minute later there is still no fifth.
        QCOMPARE(world.driver->started.size(), 4);
        // "Disconnect" lifts it.
        world.disconnect();
        QCOMPARE(world.driver->stops, stops + 1);
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
    }

    // A switch fetches the new configuration while the old tunnel runs and
    // never removes it first; a failure while the old one still runs goes
    // back to it and says why.
    void aSwitchMakesBeforeItBreaks_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("killSwitch");
        // The rows differ in how far the switch gets. "backend" fails before there is a new
        // session, "swap kept" gets its session but the tunnel will not start while the old one
        // still runs, and "swap lost" ends with neither tunnel running.
        QTest::newRow("switched") << QString() << true;
        QTest::newRow("the backend refuses: the old tunnel stays") << QStringLiteral("backend") << true;
        QTest::newRow("the swap is refused: the old tunnel stays") << QStringLiteral("swap kept") << true;
        QTest::newRow("the swap loses both, kill switch on: blocked") << QStringLiteral("swap lost") << true;
        QTest::newRow("the swap loses both, kill switch off: disconnected") << QStringLiteral("swap lost") << false;
    }

    void aSwitchMakesBeforeItBreaks()
    {
        QFETCH(QString, failure);
        QFETCH(bool, killSwitch);
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(killSwitch, QString());
        world.connectTo(nairobi());
        const int stops = world.driver->stops;
        if (failure == QLatin1String("backend"))
            backend.on("POST /api/free/connect", 503, R"({"error":"unavailable"})");
        else
            backend.on("POST /api/free/connect", 200, freeGrant(45, kConfig, QStringLiteral("session-2")));
        if (failure.startsWith(QLatin1String("swap")))
            world.driver->startFailure = QStringLiteral("Failed to start VPN tunnel: x");
        // After the refused start the driver reports once that no tunnel runs. This answer is what
        // separates "swap lost" from "swap kept": in the one case the old connection is gone, in
        // the other the notifier can go back to it.
        if (failure == QLatin1String("swap lost"))
            world.driver->statusAnswers = {false};
        if (!failure.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Switch failed: ")));

        auto switching = world.connection().switchTo(mombasa());
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        awaitTask(std::move(switching));
        QCOMPARE(world.driver->stops, stops); // never removed in between

        if (failure.isEmpty()) {
            QCOMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.connection().connectedServer()->id, 8);
            // 45 is the cap of the second grant, against 60 of the first, so the cap has moved on
            // with the session and not just the server and the token.
            QCOMPARE(world.connection().freeSessionCapMinutes(), std::optional<qint64>(45));
            QCOMPARE(FreeSessionCacheService(world.prefs).read()->session_token, QStringLiteral("session-2"));
            QTRY_COMPARE(releasedTokens(backend), QStringList {QStringLiteral("session-1")});
            return;
        }
        QVERIFY(world.read(connectionErrorProvider));
        if (failure != QLatin1String("swap lost")) {
            QCOMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.connection().connectedServer()->id, 7);
            QCOMPARE(world.connection().freeSessionCapMinutes(), std::optional<qint64>(60));
            QCOMPARE(FreeSessionCacheService(world.prefs).read()->session_token, QStringLiteral("session-1"));
            // When the backend refused there was no second grant and nothing may be released. When
            // the swap was refused, "session-2" had already been granted and goes back, while
            // "session-1" stays in use.
            const QStringList released
                = failure == QLatin1String("backend") ? QStringList {} : QStringList {QStringLiteral("session-2")};
            QTRY_COMPARE(releasedTokens(backend), released);
            // Still watched as the connection it is.
            world.clock->advance(ConnectionNotifier::kTunnelWatchInterval);
            QCOMPARE(world.state(), VpnConnectionState::connected);
            return;
        }
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.connection().connectedServer(), std::nullopt);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        const auto block = world.read(connectionBlockProvider);
        // With the kill switch on, the loss of both tunnels leaves the network blocked with a
        // reason; with it off the client is simply disconnected.
        QCOMPARE(block.has_value(), killSwitch);
        if (block) {
            QCOMPARE(block->reason, ConnectionBlock::Reason::connectFailed);
            QVERIFY(block->text.startsWith(QStringLiteral("Couldn't connect: ")));
        }
        // Both sessions are handed back, the old one and the one granted for the switch. Just the
        // number is checked, which leaves their order open.
        QTRY_COMPARE(releasedTokens(backend).size(), 2);
    }

    // ----- overlapping requests -----

    // The latest choice wins: a switch asked for during a connect runs once
    // the connect is up.
    void aSwitchDuringAConnectRunsAfterIt()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.driver->startTakes = 2s;
        auto connecting = world.connection().connect(nairobi());
        QTRY_COMPARE(world.driver->started.size(), 1);
        awaitTask(world.connection().switchTo(mombasa())); // remembered
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        // The driver already has the first start, so the first grant has been used and this one
        // can go to the switch alone.
        backend.on("POST /api/free/connect", 200, freeGrant(60, kConfig, QStringLiteral("session-2")));
        world.clock->advance(2s);
        awaitTask(std::move(connecting));
        QTRY_COMPARE(world.driver->started.size(), 2);
        // The remembered switch makes a start of its own, which takes another two seconds of the
        // test clock, so the clock is moved a second time once that start has reached the driver.
        world.clock->advance(2s);
        QTRY_COMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, 8);
        QCOMPARE(world.driver->stops, 1); // only the remover before the first connect
        QTRY_COMPARE(releasedTokens(backend), QStringList {QStringLiteral("session-1")});
    }

    // A disconnect always wins, over a switch as over a connect.
    void aDisconnectDuringASwitchWins()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.connectTo(nairobi());
        backend.on("POST /api/free/connect", 200, freeGrant(60, kConfig, QStringLiteral("session-2")));
        // Set after the first connect, so that the switch alone is held open.
        world.driver->startTakes = 2s;
        auto switching = world.connection().switchTo(mombasa());
        QTRY_COMPARE(world.driver->started.size(), 2);
        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        // The stop before the first connect and this disconnect. The switch made none before its
        // start, but it adds the third when its start ends after the disconnect.
        QCOMPARE(world.driver->stops, 2);
        world.clock->advance(2s);
        awaitTask(std::move(switching));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->stops, 3); // the switch's own tunnel went again
        QVERIFY(!world.driver->running);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        QTRY_COMPARE(releasedTokens(backend).size(), 2);
    }

    void aDisconnectDuringAReconnectWins()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(true, QString());
        world.connectTo(nairobi());
        world.driver->running = false;
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: the tunnel ended on its own");
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval + ConnectionNotifier::kTunnelRecheckDelay);
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        // Half of the first waiting time of 1 s, so no try is under way yet and the disconnect has
        // to call off one that is merely planned.
        world.clock->advance(500ms);
        const int stops = world.driver->stops;
        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.driver->stops, stops + 1);
        // Longer than the 1 + 3 + 9 = 13 seconds in which the three tries would have come, so a
        // try left standing would show up in the count of starts.
        world.clock->advance(30s);
        QCOMPARE(world.driver->started.size(), 1); // no reconnect after it
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
    }

    // A session end is only acted on while connected: during a switch it is
    // left to the switch, which brings a session of its own.
    void aSessionEndDuringASwitchIsLeftToTheSwitch()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        // With the kill switch on, a session end that was acted on would leave a block behind; the
        // last check of the test makes sure there is none.
        world.setSettings(true, QString());
        world.connectTo(nairobi());
        backend.on("POST /api/free/connect", 200, freeGrant(60, kConfig, QStringLiteral("session-2")));
        world.driver->startTakes = 2s;
        auto switching = world.connection().switchTo(mombasa());
        QTRY_COMPARE(world.driver->started.size(), 2);
        QCOMPARE(awaitTask(world.connection().endSessionForReconnect()), std::nullopt);
        world.clock->advance(2s);
        awaitTask(std::move(switching));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, 8);
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
    }

    // ----- blocked -----

    // A session that ends under the kill switch leaves the network blocked
    // with its reason; connecting again replaces the tunnel without removing
    // it, a failed connect keeps the block, and "Disconnect" lifts it.
    void theWaysOutOfABlock_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("connect again") << QStringLiteral("connect");
        QTest::newRow("connect again, and it fails") << QStringLiteral("connect fails");
        QTest::newRow("disconnect") << QStringLiteral("disconnect");
        // The table stays, and so does the block that says so.
        QTest::newRow("disconnect, the prompt declined") << QStringLiteral("disconnect declined");
    }

    void theWaysOutOfABlock()
    {
        QFETCH(QString, way);
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.setSettings(true, QString());
        world.connectTo(nairobi());
        const int stops = world.driver->stops;
        QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: the free session ended; the kill switch stays");
        // The call still gives back the server of the ended session, although under the kill
        // switch the tunnel is left in place: the count of stops below has not moved.
        QVERIFY(awaitTask(world.connection().endSessionForReconnect()));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        auto block = world.read(connectionBlockProvider);
        QVERIFY(block);
        QCOMPARE(block->reason, ConnectionBlock::Reason::sessionEnded);
        QCOMPARE(block->text, QStringLiteral("The free session ended"));
        QCOMPARE(world.driver->stops, stops);
        QTRY_COMPARE(releasedTokens(backend), QStringList {QStringLiteral("session-1")});

        if (way.startsWith(QLatin1String("disconnect"))) {
            const bool declined = way == QLatin1String("disconnect declined");
            if (declined)
                world.driver->stopFailure = QStringLiteral("Failed to stop VPN tunnel: Connection cancelled");
            world.disconnect();
            QCOMPARE(world.driver->stops, stops + 1);
            QCOMPARE(world.state(), VpnConnectionState::disconnected);
            // A stop that was declined has changed nothing on the machine, so the block must stay
            // on display; otherwise the page would show a free network while it is still closed.
            QCOMPARE(world.read(connectionBlockProvider).has_value(), declined);
            if (!declined)
                return;
            world.driver->stopFailure.clear();
            world.disconnect();
            // The declined stop was counted too, so the second disconnect, the one that succeeds,
            // brings the count to two more than before.
            QCOMPARE(world.driver->stops, stops + 2);
            QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
            return;
        }
        backend.on("POST /api/free/connect", 200, freeGrant(60, kConfig, QStringLiteral("session-2")));
        if (way == QLatin1String("connect fails")) {
            world.driver->startFailure = QStringLiteral("Failed to start VPN tunnel: x");
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Connection failed: ")));
        }
        world.connectTo(nairobi());
        // An ordinary connect stops the tunnel before it starts one. Out of a block it must not,
        // because that stop would open the network until the new tunnel is up.
        QCOMPARE(world.driver->stops, stops); // replaced, never removed first
        if (way == QLatin1String("connect")) {
            QCOMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
            return;
        }
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        // Read again, since the failed connect replaces the reason: sessionEnded has become
        // connectFailed, with the error text of this attempt added to it.
        block = world.read(connectionBlockProvider);
        QVERIFY(block);
        QCOMPARE(block->reason, ConnectionBlock::Reason::connectFailed);
        QCOMPARE(block->text, QStringLiteral("Couldn't connect: ") + world.read(connectionErrorProvider).value());
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        // The grant came before the tunnel failed, so the new session has to be handed back as
        // well as the old one.
        QTRY_VERIFY(releasedTokens(backend).contains(QStringLiteral("session-2")));
    }

    // ----- the truth at start -----

    void aRunningTunnelAtStart_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("the free session's: adopted as it runs") << QStringLiteral("free");
        QTest::newRow("the account's: adopted as it runs") << QStringLiteral("account");
        QTest::newRow("the account has no peer there: blocked") << QStringLiteral("account, no peer");
        QTest::newRow("nothing accounts for it: blocked") << QStringLiteral("nothing");
        QTest::newRow("an expired session's: blocked") << QStringLiteral("expired");
    }

    void aRunningTunnelAtStart()
    {
        QFETCH(QString, what);
        FreeBackend backend;
        backend.on("POST /api/auth/login", 200,
            R"({"success":true,"bearer_token":"b","user":{"id":1,"email":"a@b.c"},"entitlement":{"plan":"free"}})");
        // Peer 4 on server 7 is there in the "account" row alone. In the row without a peer the
        // user is signed in and the last server is known, but the account has nothing on that
        // server that could explain the tunnel.
        backend.on("GET /api/peers", 200,
            what == QLatin1String("account") ? QByteArray(
                R"({"data":[{"id":4,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":true,"server":{"id":7,"name":"Kenya Nairobi","city":"Nairobi","country_code":"KE"}}]})")
                                             : QByteArray(R"({"data":[]})"));
        backend.on("GET /api/servers", 200, "{\"data\":[" + kServerJson + "]}");
        ConnectionWorld world(backend.baseUrl());
        // Set before the notifier is asked to restore anything, so the tunnel is older than this
        // run of the client.
        world.driver->running = true; // brought back at boot, or left by a crash
        if (what == QLatin1String("free"))
            writeSession(world, world.clock->now().plus(-20min), 60);
        if (what == QLatin1String("expired"))
            writeSession(world, world.clock->now().plus(-61min), 60);
        if (what.startsWith(QLatin1String("account"))) {
            world.signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"));
            // Names the server the signed-in user was last on; together with an active peer there,
            // it lets the running tunnel be put down to the account.
            awaitTask(world.container.notifier(settingsProvider).setLastServerId(7));
        }
        const bool adopted = what == QLatin1String("free") || what == QLatin1String("account");
        if (!adopted)
            QTest::ignoreMessage(QtDebugMsg, "ConnectionNotifier: a tunnel runs that no session accounts for");

        awaitTask(world.connection().restoreSessionIfNeeded());
        // Never installed again, never taken down.
        QCOMPARE(world.driver->started.size(), 0);
        // The expired row shows the difference to restoreClearsWhatCannotBeTakenOver, where a stop
        // is expected. Here a tunnel is really running, and taking it down unasked could open the
        // network, so it stays and is reported as a block.
        QCOMPARE(world.driver->stops, 0);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/connect")), 0);
        if (adopted) {
            QCOMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.connection().connectedServer()->id, 7);
            QCOMPARE(world.read(selectedServerProvider)->id, 7);
            QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
            return;
        }
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        const auto block = world.read(connectionBlockProvider);
        QVERIFY(block);
        QCOMPARE(block->reason, ConnectionBlock::Reason::tunnelAtStart);
        // "Disconnect" is the way out that takes it down.
        world.disconnect();
        QCOMPARE(world.driver->stops, 1);
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
    }

    void aServiceThatRestartsIsNotTakenForEnded()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.connectTo(nairobi());
        // One single answer of "not running"; the question after it gets the driver's real state,
        // which is still running.
        world.driver->statusAnswers = {false}; // caught while systemd restarts it
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval + ConnectionNotifier::kTunnelRecheckDelay);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // The question at the interval and the one after the recheck delay. The second finds the
        // tunnel running again, so the connection and its session are left alone.
        QCOMPARE(world.driver->statusQueries, 2);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 0);
    }

    void anUnknownTunnelStatusChangesNothing()
    {
        FreeBackend backend;
        ConnectionWorld world(backend.baseUrl());
        world.connectTo(nairobi());
        // The question itself fails here, which says neither that the tunnel runs nor that it has
        // ended. Taking this for an end would give up a working connection and release its
        // session.
        world.driver->statusFailure = QStringLiteral("the executable does not answer");
        world.clock->advance(ConnectionNotifier::kTunnelWatchInterval * 3);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // A lower bound and not an exact count: what matters is that the notifier goes on asking
        // after a failed question.
        QVERIFY(world.driver->statusQueries >= 3);
        QCOMPARE(countRequests(backend, "POST", QStringLiteral("/api/free/disconnect")), 0);
    }
};

// The class with Q_OBJECT is defined in a source file, so the output of moc for it has to be
// included below; without it the test slots could not be found and the program would not link.
QTEST_MAIN(TestConnectionNotifier)
#include "tst_connection_notifier.moc"
