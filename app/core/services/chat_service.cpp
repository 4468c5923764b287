/*
 * Sends a question with as much recent conversation as fits and returns the assistant's reply.
 * sendMessage picks the history with historyThatFits, posts the body made by bodyOf and reads the
 * text with replyFrom. A failure on that path is turned into a user-facing sentence by
 * failureMessage and rethrown as a ChatException. The service keeps no conversation of its own, so
 * the caller passes the history each time.
 */
#include "chat_service.h"

#include "core/models/json_reader.h"
#include "core/services/api_client.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

namespace {

QJsonObject entryOf(const ChatMessage &message)
{
    return {
        {QStringLiteral("role"), message.isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
        {QStringLiteral("content"), message.text},
    };
}

QJsonObject bodyOf(const QString &question, const QList<ChatMessage> &history)
{
    QJsonArray context;
    for (const ChatMessage &message : history)
        context.append(entryOf(message));
    return {{QStringLiteral("message"), question}, {QStringLiteral("context"), context}};
}

qsizetype compactSize(const QJsonObject &object)
{
    // Counts UTF-8 bytes after JSON escaping, not characters: a quotation mark in a message takes
    // two.
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

QString messageOr(const ApiException &error, const char *fallback)
{
    const QString message = error.serverMessage();
    return message.isEmpty() ? QString::fromLatin1(fallback) : message;
}

QString httpFailureMessage(const ApiException &error)
{
    // A failure without a status becomes 0, which matches none of the codes and moves on to the
    // time-out and connection checks. 503 and 401 use fixed texts, while 403 and the last case
    // prefer the server's message.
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
    // Rethrowing is how the type behind an exception_ptr is found; the pointer must not be null.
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
    return json::optionalString(answer, QStringLiteral("response"))
        .value_or(QStringLiteral("Sorry, I could not generate a response."));
}

QList<ChatMessage> ChatService::historyThatFits(
    const QString &question, const QList<ChatMessage> &history, qsizetype maxBytes)
{
    // Compact JSON has no spaces: the body is the empty one plus each entry
    // as it is written on its own and a comma between two, so each message
    // is measured once, from the newest back.
    qsizetype size = compactSize(bodyOf(question, {}));
    // Index of the oldest message kept; it starts past the end, meaning none.
    qsizetype first = history.size();
    while (first > 0) {
        // The newest entry needs no comma. For the question "Hi" the empty body is 29 bytes, an
        // assistant's "Yes" adds 36, and a user's "Hey" before it adds 31 and a comma: 97 in
        // total. A limit of 96 therefore keeps just "Yes".
        const qsizetype entry = compactSize(entryOf(history.at(first - 1))) + (first < history.size() ? 1 : 0);
        // Stops at the first message that does not fit instead of skipping it, so the history sent
        // has no gaps.
        if (size + entry > maxBytes)
            break;
        size += entry;
        --first;
    }
    return history.mid(first);
}

QByteArray ChatService::requestBody(const QString &question, const QList<ChatMessage> &history)
{
    return QJsonDocument(bodyOf(question, history)).toJson(QJsonDocument::Compact);
}

QCoro::Task<QString> ChatService::sendMessage(QString question, QList<ChatMessage> history)
{
    std::exception_ptr failure;
    QString reply;
    try {
        const QList<ChatMessage> sent = historyThatFits(question, history);
        reply = replyFrom(co_await m_api->post(QStringLiteral("/chat"), bodyOf(question, sent)));
    } catch (...) {
        // Catches failures of building and reading as well as of the request, so callers have one
        // exception type to handle.
        failure = std::current_exception();
    }
    if (failure)
        throw ChatException(failureMessage(failure));
    co_return reply;
}

} // namespace vesk
