/*
 * Composes the text of a failed request from its kind, status and description, while ApiException
 * keeps kind, status and body apart for callers that branch on them.
 */
#include "api_error.h"

#include <QJsonObject>

namespace vesk {

QString apiErrorKindName(ApiErrorKind kind)
{
    switch (kind) {
    case ApiErrorKind::ConnectionTimeout:
        return QStringLiteral("connection time-out");
    case ApiErrorKind::SendTimeout:
        return QStringLiteral("send time-out");
    case ApiErrorKind::ReceiveTimeout:
        return QStringLiteral("receive time-out");
    case ApiErrorKind::BadResponse:
        return QStringLiteral("bad response");
    case ApiErrorKind::ConnectionError:
        return QStringLiteral("connection error");
    case ApiErrorKind::Cancelled:
        return QStringLiteral("cancelled");
    case ApiErrorKind::Other:
        break;
    }
    // Reached for Other. The switch has no default, so a compiler can warn when a new kind lacks a
    // name.
    return QStringLiteral("other");
}

// BadResponse with status 404 and "Not Found" gives "bad response (status 404): Not Found"; with
// neither status nor description only the kind's name remains.
static std::string composeWhat(ApiErrorKind kind, const QString &description, std::optional<int> status)
{
    QString text = apiErrorKindName(kind);
    if (status)
        text += QStringLiteral(" (status %1)").arg(*status);
    if (!description.isEmpty())
        text += QStringLiteral(": ") + description;
    return text.toStdString();
}

ApiException::ApiException(ApiErrorKind kind, QString description, std::optional<int> status, QJsonValue body)
    : std::runtime_error(composeWhat(kind, description, status)),
      m_kind(kind),
      m_status(status),
      m_body(std::move(body))
{
}

QString ApiException::serverMessage() const
{
    // Needs no type checks: toObject() on a non-object gives an empty object, and toString() on a
    // non-string gives an empty string.
    return m_body.toObject().value(QStringLiteral("message")).toString();
}

bool ApiException::isTimeout() const
{
    return m_kind == ApiErrorKind::ConnectionTimeout || m_kind == ApiErrorKind::SendTimeout
        || m_kind == ApiErrorKind::ReceiveTimeout;
}

ResponseFormatError::ResponseFormatError(const QString &what) : std::runtime_error(what.toStdString())
{
}

} // namespace vesk
