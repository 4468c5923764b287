/*
 * Sends the backend's HTTP requests and sorts each outcome into a JSON object or an exception. The
 * public verb methods only fill in a Request; send() does the work for all of them: it reads the
 * stored token, builds the URL and headers, dispatches, waits under a watchdog and then judges the
 * reply. The order of those last checks matters, because a later one relies on the earlier ones
 * having ruled out their cases.
 */
#include "api_client.h"

#include "request_watchdog.h"
#include "secure_store.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace vesk {

namespace {

// Sorts failures that the watchdog did not cause; send() asks the watchdog first. Failed TLS
// handshakes and proxy connections count as connection errors, and a code not listed here becomes
// Other.
ApiErrorKind kindOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return ApiErrorKind::ConnectionError;
    case QNetworkReply::OperationCanceledError:
        return ApiErrorKind::Cancelled;
    case QNetworkReply::TimeoutError:
        return ApiErrorKind::ReceiveTimeout;
    default:
        return ApiErrorKind::Other;
    }
}

// Never fails, so that an error answer can be reported whatever its body is. A blank body gives
// Undefined, and one that is not valid JSON, such as a proxy's HTML page, gives its first 512
// bytes as text.
QJsonValue decodeBody(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QString::fromUtf8(bytes.left(512)));
    if (document.isArray())
        return document.array();
    return document.object();
}

// Names the kind of answer for the error message without quoting its content. "text" also covers a
// body that was not JSON, since decodeBody() returns that as a string.
QString shapeOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Undefined:
        return QStringLiteral("empty");
    default:
        return QStringLiteral("not an object");
    }
}

} // namespace

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so a listener that asks isCancelled() gets true. Nothing resets it: a
    // used token stays cancelled.
    m_cancelled = true;
    Q_EMIT cancelled();
}

ApiClient::ApiClient(ApiClientOptions options, std::shared_ptr<SecureStore> store, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_store(std::move(store))
{
    // send() owns each reply and reads it after it has finished, so the manager must not delete it
    // on its own.
    m_network.setAutoDeleteReplies(false);
}

QCoro::Task<QJsonObject> ApiClient::get(QString path, CancelToken *cancel)
{
    // The cancel pointer is not owned and is first used after the wait for the secure store, so it
    // must outlive this call.
    return send({"GET", std::move(path), {}, std::nullopt, cancel});
}

QCoro::Task<QJsonObject> ApiClient::post(QString path, QJsonObject body, CancelToken *cancel)
{
    return send({"POST", std::move(path), {}, std::move(body), cancel});
}

QCoro::Task<QJsonObject> ApiClient::deleteRequest(QString path, std::optional<QJsonObject> data, CancelToken *cancel)
{
    // Without data the body stays unset and a plain DELETE goes out; an empty object is still a
    // body and is sent as "{}".
    return send({"DELETE", std::move(path), {}, std::move(data), cancel});
}

QCoro::Task<QJsonObject> ApiClient::getPublic(QString path, QVariantMap queryParameters, CancelToken *cancel)
{
    return send({"GET", std::move(path), std::move(queryParameters), std::nullopt, cancel});
}

QCoro::Task<QJsonObject> ApiClient::getPublic(
    QString path, QVariantMap queryParameters, QHash<QByteArray, QByteArray> headers, CancelToken *cancel)
{
    return send({"GET", std::move(path), std::move(queryParameters), std::nullopt, cancel, std::move(headers)});
}

QCoro::Task<QJsonObject> ApiClient::postPublic(QString path, QJsonObject body, CancelToken *cancel)
{
    return send({"POST", std::move(path), {}, std::move(body), cancel});
}

QCoro::Task<QJsonObject> ApiClient::deletePublic(QString path, QJsonObject data, CancelToken *cancel)
{
    return send({"DELETE", std::move(path), {}, std::move(data), cancel});
}

QCoro::Task<> ApiClient::setToken(QString token)
{
    // Counts for requests that read the store after this write; one already past its read keeps
    // the old token.
    co_await m_store->write(QString::fromLatin1(kTokenKey), token);
}

QCoro::Task<std::optional<QString>> ApiClient::getToken()
{
    co_return co_await m_store->read(QString::fromLatin1(kTokenKey));
}

QCoro::Task<> ApiClient::clearToken()
{
    co_await m_store->remove(QString::fromLatin1(kTokenKey));
}

QUrl ApiClient::urlFor(const Request &request) const
{
    QUrl url(m_options.baseUrl + request.path);
    if (!request.query.isEmpty()) {
        QUrlQuery query;
        for (auto it = request.query.cbegin(); it != request.query.cend(); ++it)
            query.addQueryItem(it.key(), it.value().toString());
        url.setQuery(query);
    }
    return url;
}

QNetworkReply *ApiClient::dispatch(const QByteArray &verb, const QNetworkRequest &http, const QByteArray &payload)
{
    // The plain verbs report when the request went out, which starts the
    // receive limit; only a DELETE with a body needs a custom request.
    if (verb == "GET")
        return m_network.get(http);
    if (verb == "POST")
        return m_network.post(http, payload);
    if (verb == "DELETE" && payload.isEmpty())
        return m_network.deleteResource(http);
    return m_network.sendCustomRequest(http, verb, payload);
}

QCoro::Task<QJsonObject> ApiClient::send(Request request)
{
    // 1. The token of this moment, read anew for every request.
    const std::optional<QString> token = co_await m_store->read(QString::fromLatin1(kTokenKey));

    // 2. The request with its default headers and, when signed in, the bearer.
    QNetworkRequest http(urlFor(request));
    http.setRawHeader("Accept", "application/json");
    http.setRawHeader("Content-Type", "application/json");
    // An empty stored token counts as signed out, so no bearer header without a value is sent.
    if (token && !token->isEmpty())
        http.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // Set after the defaults, so a caller's header of the same name replaces them, the bearer
    // included.
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        http.setRawHeader(it.key(), it.value());
    const QByteArray payload
        = request.body ? QJsonDocument(*request.body).toJson(QJsonDocument::Compact) : QByteArray();

    // 3. Send and wait, under the connect, send and receive time limits.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        dispatch(request.verb, http, payload), [](QNetworkReply *r) { r->deleteLater(); });
    // Declared after the reply, so it is destroyed first on every way out, exceptions included.
    // The reply goes through deleteLater because this coroutine may be resumed from inside one of
    // the reply's own signals.
    RequestWatchdog watchdog(
        reply.get(), m_options.connectTimeout, m_options.sendTimeout, m_options.receiveTimeout, request.cancel);
    watchdog.limitAnswerTo(m_options.maxAnswerBytes);
    co_await reply.get();

    // 4. Network failures, time-outs, cancellation and an answer too large to
    //    take carry no response.
    if (watchdog.answerTooLarge())
        throw ApiException(ApiErrorKind::Other,
            QStringLiteral("%1 %2: the answer is larger than %3 bytes")
                .arg(QString::fromLatin1(request.verb), request.path)
                .arg(m_options.maxAnswerBytes));
    // Asked before the reply's own error: Qt reports an aborted reply as cancelled, which would
    // hide that a time limit was the cause.
    if (auto kind = watchdog.abortKind())
        throw ApiException(*kind, apiErrorKindName(*kind));
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, so only the network error can tell what happened; a
    // refused connection becomes ConnectionError.
    if (!statusAttribute.isValid()) {
        throw ApiException(kindOfNetworkError(reply->error()), reply->errorString());
    }

    // 5. A success whose body was cut short is a broken connection, not a
    //    malformed answer. Any status outside 200-299 is a bad response with
    //    its decoded body.
    const int status = statusAttribute.toInt();
    // Limited to successes because Qt also sets an error for statuses such as 404, and those must
    // reach the bad response below with their body.
    if (status >= 200 && status <= 299 && reply->error() != QNetworkReply::NoError)
        throw ApiException(kindOfNetworkError(reply->error()), reply->errorString());
    const QJsonValue body = decodeBody(reply->readAll());
    if (status < 200 || status > 299)
        throw ApiException(ApiErrorKind::BadResponse,
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), status, body);

    // 6. Success means a JSON object.
    if (!body.isObject())
        throw ResponseFormatError(QStringLiteral("%1 %2: expected a JSON object, got %3")
                                      .arg(QString::fromLatin1(request.verb), request.path, shapeOf(body)));
    // An empty object is a valid answer. A 204 without a body is not: it has already thrown with
    // "got empty".
    co_return body.toObject();
}

} // namespace vesk
