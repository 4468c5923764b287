#pragma once

#include "chat_message_model.h"
#include "core/providers/provider_container.h"
#include "core/services/chat_service.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <memory>

namespace vesk {

// The conversation with the assistant, for the life of one chat screen:
// made afresh each time the screen opens and gone with it. Nothing of it is
// written anywhere or logged.
class ChatView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(vesk::ChatMessageModel *model READ model CONSTANT)
    // From sending a question until its answer or failure is in the list.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    // The suggestion chips, while the conversation is this short.
    Q_PROPERTY(bool showSuggestions READ showSuggestions NOTIFY countChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The longest question taken: written out as JSON at its worst (six
    // bytes a character) it still leaves room in a request for history.
    Q_PROPERTY(int maxQuestionLength READ maxQuestionLength CONSTANT)
public:
    explicit ChatView(QObject *parent = nullptr);

    static constexpr auto kGreeting = "Hi! I'm VeskBot, your VPN assistant. How can I help you today?";
    static constexpr int kMaxQuestionLength = 4000;

    ChatMessageModel *model() { return &m_model; }
    bool waiting() const { return m_waiting; }
    int count() const { return int(m_model.messages().size()); }
    bool showSuggestions() const { return count() < 3; }
    int maxQuestionLength() const { return kMaxQuestionLength; }

    void attach(ProviderContainer &container);

    // The earlier messages sent along with the newest question: everything
    // but the greeting and the question itself.
    static QList<ChatMessage> _historyFor(const QList<ChatMessage> &messages);

    // Sends `input` trimmed; false (and nothing sent) when it is empty,
    // longer than maxQuestionLength, or an answer is still awaited. The
    // caller clears its field on true.
    Q_INVOKABLE bool send(const QString &input);
    // Puts a message's text on the clipboard; `copied` follows.
    Q_INVOKABLE void copy(int row);
    // A link in an answer, through the URL launcher (web and mail only).
    Q_INVOKABLE void openLink(const QString &link);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void waitingChanged();
    void countChanged();
    // After the list changed: scroll to its end.
    void scrollToEnd();
    void copied();

private:
    QCoro::Task<> ask(QString question, QList<ChatMessage> history);
    void append(const QString &text, bool isUser);

    ProviderContainer *m_container = nullptr;
    std::shared_ptr<ChatService> m_service;
    ChatMessageModel m_model;
    bool m_waiting = false;
    Lifetime m_life;
};

} // namespace vesk
