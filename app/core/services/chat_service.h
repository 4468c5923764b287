#pragma once

#include "core/models/chat_message.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>

#include <exception>
#include <memory>
#include <stdexcept>

namespace vesk {

class ApiClient;

// A failed question: carries the one text the conversation shows for it.
class ChatException : public std::runtime_error
{
public:
    explicit ChatException(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The assistant's endpoint. Questions and answers pass through memory only:
// nothing here writes or logs them.
class ChatService
{
public:
    explicit ChatService(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) { }

    // POST /chat with the question and the earlier messages; the answer in
    // Markdown. Every failure is a ChatException with its user-facing text.
    // Only the latest messages that fit in kMaxRequestBytes go along.
    QCoro::Task<QString> sendMessage(QString question, QList<ChatMessage> history);

    // The backend's largest request body: a conversation that outgrew it
    // would make every later question fail.
    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;
    // The latest messages of `history` (the later part, in order) that fit
    // in a request of at most `maxBytes` together with the question; none
    // when the question alone does not fit.
    static QList<ChatMessage> historyThatFits(
        const QString &question, const QList<ChatMessage> &history, qsizetype maxBytes = kMaxRequestBytes);
    // The request body as sent.
    static QByteArray requestBody(const QString &question, const QList<ChatMessage> &history);

    // The text a failure of the request or of its answer is shown as.
    static QString failureMessage(const std::exception_ptr &failure);
    // The reply of an answer; throws when `response` is present but not text.
    static QString replyFrom(const QJsonObject &answer);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace vesk
