#pragma once

#include "api_error.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class SecureStore;

// Lets a caller abandon requests; they fail with ApiErrorKind::Cancelled.
class CancelToken : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    void cancel();
    bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

struct ApiClientOptions
{
    QString baseUrl;
    std::chrono::milliseconds connectTimeout {30000};
    // Zero: the upload of a body has no time limit of its own.
    std::chrono::milliseconds sendTimeout {0};
    // Longest wait from the end of the request to the end of the answer.
    std::chrono::milliseconds receiveTimeout {30000};
    // Every answer is held in memory and decoded on the UI thread; the
    // backend's largest (the server list) is a few hundred kilobytes.
    qint64 maxAnswerBytes {8 * 1024 * 1024};
};

// The one HTTP client of the provider's backend. Every request carries
// "Bearer <token>" when a token is stored; the token is read from the secure
// store for each request, never cached. Answers must be JSON objects.
// Failures propagate as ApiException (HTTP and network) or
// ResponseFormatError (a 2xx answer that is not a JSON object).
class ApiClient : public QObject
{
    Q_OBJECT
public:
    ApiClient(ApiClientOptions options, std::shared_ptr<SecureStore> store, QObject *parent = nullptr);

    static constexpr auto kTokenKey = "api_token";

    QCoro::Task<QJsonObject> get(QString path, CancelToken *cancel = nullptr);
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, CancelToken *cancel = nullptr);
    QCoro::Task<QJsonObject> deleteRequest(
        QString path, std::optional<QJsonObject> data = std::nullopt, CancelToken *cancel = nullptr);

    // For endpoints that need no account; a stored token is still attached.
    QCoro::Task<QJsonObject> getPublic(QString path, QVariantMap queryParameters = {}, CancelToken *cancel = nullptr);
    // With headers of its own: a secret goes there, not into the query that
    // proxies and access logs keep.
    QCoro::Task<QJsonObject> getPublic(QString path, QVariantMap queryParameters, QHash<QByteArray, QByteArray> headers,
        CancelToken *cancel = nullptr);
    QCoro::Task<QJsonObject> postPublic(QString path, QJsonObject body, CancelToken *cancel = nullptr);
    QCoro::Task<QJsonObject> deletePublic(QString path, QJsonObject data, CancelToken *cancel = nullptr);

    QCoro::Task<> setToken(QString token);
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<> clearToken();

private:
    struct Request
    {
        QByteArray verb;
        QString path;
        QVariantMap query;
        std::optional<QJsonObject> body;
        CancelToken *cancel = nullptr;
        QHash<QByteArray, QByteArray> headers;
    };

    QCoro::Task<QJsonObject> send(Request request);
    QUrl urlFor(const Request &request) const;
    QNetworkReply *dispatch(const QByteArray &verb, const QNetworkRequest &http, const QByteArray &payload);

    ApiClientOptions m_options;
    std::shared_ptr<SecureStore> m_store;
    QNetworkAccessManager m_network;
};

} // namespace vesk
