/*
 * Sends a question with the earlier messages to the chat endpoint and returns the assistant's
 * reply as text. sendMessage builds the request body, awaits the post and reads the reply; an
 * exception from any of these steps is turned by failureMessage into a single ChatException whose
 * text can be shown as it is. The anonymous helpers hold the wording for request errors.
 */
#include "chat_service.h"

#include "core/models/json_reader.h"
#include "core/services/api_client.h"

#include <QJsonArray>

namespace vesk {

namespace {

QJsonObject requestBody(const QString &question, const QList<ChatMessage> &history)
{
    QJsonArray context;
    // History goes out in its given order; the new question travels apart, as "message", so a
    // caller that already added it to the history would send it twice.
    for (const ChatMessage &message : history) {
        context.append(QJsonObject {
            {QStringLiteral("role"), message.isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
            {QStringLiteral("content"), message.text},
        });
    }
    return {{QStringLiteral("message"), question}, {QStringLiteral("context"), context}};
}

QString messageOr(const ApiException &error, const char *fallback)
{
    const QString message = error.serverMessage();
    return message.isEmpty() ? QString::fromLatin1(fallback) : message;
}

QString httpFailureMessage(const ApiException &error)
{
    // Without a status the value is 0, which matches none of the codes below, so timeouts and
    // connection errors are told apart by kind further down.
    const int status = error.statusCode().value_or(0);
    if (status == 503)
        return QStringLiteral("AI service is temporarily unavailable. Please try again later.");
    if (status == 403)
        return messageOr(error, "Access denied. Please upgrade your plan.");
    if (status == 401)
        return QStringLiteral("Please log in to use AI chat.");
    if (error.isTimeout())
        return QStringLiteral("Connection timed out. AI is processing, please try again.");
    if (error.kind() == ApiErrorKind::ConnectionError)
        return QStringLiteral("Unable to connect. Please check your internet connection.");
    return messageOr(error, "Network error. Please check your connection.");
}

} // namespace

ChatException::ChatException(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

QString ChatService::failureMessage(const std::exception_ptr &failure)
{
    // Rethrowing is the way to get at the type inside an exception_ptr; a ChatException passes
    // through with its text unchanged.
    try {
        std::rethrow_exception(failure);
    } catch (const ChatException &e) {
        return e.message();
    } catch (const ApiException &e) {
        return httpFailureMessage(e);
    } catch (...) {
        return QStringLiteral("Something went wrong. Please try again.");
    }
}

QString ChatService::replyFrom(const QJsonObject &answer)
{
    // The fallback covers an answer without a reply text; an empty string that is present is
    // returned as it is.
    return json::optionalString(answer, QStringLiteral("response"))
        .value_or(QStringLiteral("Sorry, I could not generate a response."));
}

QCoro::Task<QString> ChatService::sendMessage(QString question, QList<ChatMessage> history)
{
    std::exception_ptr failure;
    QString reply;
    try {
        // replyFrom runs inside the try as well, so a malformed answer also ends as a
        // ChatException.
        reply = replyFrom(co_await m_api->post(QStringLiteral("/chat"), requestBody(question, history)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw ChatException(failureMessage(failure));
    co_return reply;
}

} // namespace vesk
