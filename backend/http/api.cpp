/*
 * Turns raw request parts into checked values, and failures into an HttpError that carries the
 * status and JSON body of the answer. The field readers throw on bad input, so a handler can use
 * what they return without testing it again. JSON null counts as a missing field throughout.
 */
#include "api.h"

#include <cmath>

namespace vesk::backend {

QString ApiRequest::bearerToken() const
{
    // Header names are stored in lower case, so the lookup must be too. A missing header or
    // another scheme gives an empty token.
    const QByteArray value = headers.value("authorization").trimmed();
    if (!value.startsWith("Bearer "))
        return {};
    return QString::fromUtf8(value.mid(7)).trimmed();
}

HttpError::HttpError(int status, const QString &message, QJsonObject extra)
    : std::runtime_error(message.toStdString()), m_status(status), m_message(message), m_extra(std::move(extra))
{
}

QJsonObject HttpError::body() const
{
    QJsonObject body = m_extra;
    // Inserted last, so the message replaces a "message" key in the extras.
    body.insert(QStringLiteral("message"), m_message);
    return body;
}

namespace field {

QString requireText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        throw HttpError(400, QStringLiteral("Missing field: %1").arg(key));
    if (!value.isString())
        throw HttpError(400, QStringLiteral("Field %1 must be text").arg(key));
    return value.toString();
}

std::optional<QString> optionalText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw HttpError(400, QStringLiteral("Field %1 must be text").arg(key));
    return value.toString();
}

qint64 requireInteger(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        throw HttpError(400, QStringLiteral("Missing field: %1").arg(key));
    const double number = value.toDouble(std::nan(""));
    // JSON numbers are doubles: 3.0 passes, 3.5 doesn't. The bound lies below 2^53 (about
    // 9.007e15), where doubles still hold every integer exactly, so the cast loses nothing.
    if (!value.isDouble() || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        throw HttpError(400, QStringLiteral("Field %1 must be an integer").arg(key));
    return static_cast<qint64>(number);
}

QJsonArray optionalList(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        throw HttpError(400, QStringLiteral("Field %1 must be a list").arg(key));
    return value.toArray();
}

qint64 idParameter(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    // toLongLong accepts a leading plus, which would let "+7" name the same record as "7". A bad
    // id answers 404, like a path that doesn't exist, not 400.
    if (!ok || id <= 0 || text.startsWith(u'+'))
        throw HttpError(404, QStringLiteral("Not found"));
    return id;
}

} // namespace field

} // namespace vesk::backend
