#pragma once

// What a route handler sees and returns, the one error type that becomes an
// HTTP error answer, and readers of JSON fields that answer 400 with a clear
// message on a missing or mistyped field.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vesk::backend {

struct ApiRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QJsonObject body;
    QStringList params; // the {} parts of the matched route
    QHostAddress remoteAddress; // the source of the request; null without a network

    QString bearerToken() const;
};

struct ApiResponse
{
    int status = 200;
    QJsonObject body;
};

// An answer other than 2xx: status, a user-facing message, extra keys.
class HttpError : public std::runtime_error
{
public:
    HttpError(int status, const QString &message, QJsonObject extra = {});
    int status() const { return m_status; }
    QJsonObject body() const;

private:
    int m_status;
    QString m_message;
    QJsonObject m_extra;
};

namespace field {

QString requireText(const QJsonObject &body, const QString &key);
std::optional<QString> optionalText(const QJsonObject &body, const QString &key);
qint64 requireInteger(const QJsonObject &body, const QString &key);
QJsonArray optionalList(const QJsonObject &body, const QString &key);
// A route parameter that must be a positive decimal integer.
qint64 idParameter(const QString &text);

} // namespace field

} // namespace vesk::backend
