#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vesk {

// How an HTTP request to the backend failed. Callers branch on it: a time-out
// or connection error says "offline", a bad response carries the status.
enum class ApiErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadResponse,
    ConnectionError,
    Cancelled,
    Other,
};

QString apiErrorKindName(ApiErrorKind kind);

// A failed request: its kind, and for a bad response the status code and the
// decoded body (a JSON object whose "message" may be shown to the user).
class ApiException : public std::runtime_error
{
public:
    ApiException(ApiErrorKind kind, QString description, std::optional<int> status = std::nullopt,
        QJsonValue body = QJsonValue());

    ApiErrorKind kind() const { return m_kind; }
    std::optional<int> statusCode() const { return m_status; }
    const QJsonValue &body() const { return m_body; }
    // The body's "message" when it is a text, else an empty string.
    QString serverMessage() const;
    bool isTimeout() const;

private:
    ApiErrorKind m_kind;
    std::optional<int> m_status;
    QJsonValue m_body;
};

// A successful answer whose body is not the JSON object the caller expects.
class ResponseFormatError : public std::runtime_error
{
public:
    explicit ResponseFormatError(const QString &what);
};

} // namespace vesk
