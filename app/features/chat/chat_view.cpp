/*
 * Runs the chat's question-and-answer cycle over one message list. send() needs attach() to have
 * made the service; it adds the question and starts ask(), which adds the answer or a failure text
 * and ends the wait. One question is out at a time.
 */
#include "chat_view.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/api_providers.h"
#include "core/providers/service_providers.h"
#include "core/services/url_launcher.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

namespace vesk {

ChatView::ChatView(QObject *parent) : QObject(parent)
{
    m_model.append({QString::fromLatin1(kGreeting), false});
}

void ChatView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void ChatView::attach(ProviderContainer &container)
{
    // The first container stays; a later call changes nothing.
    if (m_container)
        return;
    m_container = &container;
    m_service = std::make_shared<ChatService>(container.read(apiClientProvider));
}

QList<ChatMessage> ChatView::_historyFor(const QList<ChatMessage> &messages)
{
    if (messages.size() < 2)
        return {};
    // Drops the first and last entries: greeting, Q1, A1, Q2 gives mid(1, 2), which is Q1 and A1.
    return messages.mid(1, messages.size() - 2);
}

void ChatView::append(const QString &text, bool isUser)
{
    m_model.append({text, isUser});
    Q_EMIT countChanged();
}

bool ChatView::send(const QString &input)
{
    // 1. Nothing to send, or an answer still awaited.
    const QString question = input.trimmed();
    if (question.isEmpty() || question.size() > kMaxQuestionLength || m_waiting || !m_service)
        return false;
    // 2. The question joins the list; the answer is awaited.
    append(question, true);
    // Set before ask() starts, because ask() clears it when it finishes.
    m_waiting = true;
    Q_EMIT waitingChanged();
    Q_EMIT scrollToEnd();
    // 3-6. History, the call and its outcome.
    spawn(QStringLiteral("ChatView: send"), ask(question, _historyFor(m_model.messages())));
    return true;
}

QCoro::Task<> ChatView::ask(QString question, QList<ChatMessage> history)
{
    QString outcome;
    try {
        outcome = co_await m_life.guard(m_service->sendMessage(std::move(question), std::move(history)));
    } catch (const ChatException &failure) {
        outcome = failure.message();
    } catch (...) {
        outcome = tr("Sorry, I couldn't process that. Please try again.");
    }
    // A failure text is added like an answer, so it also goes into the history of later questions.
    append(outcome, false);
    m_waiting = false;
    Q_EMIT waitingChanged();
    Q_EMIT scrollToEnd();
}

void ChatView::copy(int row)
{
    if (row < 0 || row >= count())
        return;
    QGuiApplication::clipboard()->setText(m_model.messages().at(row).text);
    Q_EMIT copied();
}

void ChatView::openLink(const QString &link)
{
    // Strict parsing makes a malformed link an invalid URL instead of repairing it.
    const QUrl url(link, QUrl::StrictMode);
    if (!m_container || !UrlLauncher::isLaunchable(url))
        return;
    m_container->read(urlLauncherProvider)->launch(url);
}

} // namespace vesk
