/*
 * Turns the bytes of one client's socket into command lines and writes back the answers in order.
 * readInput() gathers bytes in m_input and starts drain() unless one is already running; drain()
 * takes lines through nextLine(), awaits the answerer for each and sends the result with reply().
 * m_busy keeps it to one drain() at a time, and m_skippingLongLine carries the skipping of an
 * over-long line across several reads.
 */
#include "automation_session.h"

#include "core/desktop/automation_protocol.h"

#include <QDebug>
#include <QLocalSocket>

namespace vesk {

AutomationSession::AutomationSession(QLocalSocket *socket, Answerer answerer)
    : QObject(socket), m_socket(socket), m_answerer(std::move(answerer))
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, &AutomationSession::readInput);
    // Bytes may have arrived before readyRead was connected; without this call they would lie
    // unread until more came.
    readInput();
}

void AutomationSession::readInput()
{
    m_input += m_socket->readAll();
    // The refused line's remaining bytes are dropped up to its line break, and what follows that
    // break is kept as the next command.
    if (m_skippingLongLine) {
        const qsizetype end = m_input.indexOf('\n');
        if (end < 0) {
            m_input.clear();
            return;
        }
        m_input.remove(0, end + 1);
        m_skippingLongLine = false;
    }
    if (!m_busy) {
        spawn(QStringLiteral("AutomationSession: serving a client"), drain());
    } else if (m_input.size() > automation::kMaxQueuedBytes) {
        // Lines pile up behind a command that waits.
        cutOff("too many queued commands");
    }
}

std::optional<QByteArray> AutomationSession::nextLine()
{
    const qsizetype end = m_input.indexOf('\n');
    // The limit leaves out the line break: 65536 bytes before it are accepted, 65537 are not.
    // Without a break, up to 65536 bytes simply wait for more.
    if (end >= 0 && end <= automation::kMaxLineBytes) {
        QByteArray line = m_input.left(end);
        m_input.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    }
    if (end < 0 && m_input.size() <= automation::kMaxLineBytes)
        return std::nullopt;
    reply(automation::error(QStringLiteral("line longer than %1 bytes").arg(automation::kMaxLineBytes)));
    if (end >= 0) {
        m_input.remove(0, end + 1);
    } else {
        m_input.clear();
        m_skippingLongLine = true;
    }
    return std::nullopt;
}

QCoro::Task<> AutomationSession::drain()
{
    // Set before the first suspension, so input arriving during a command joins m_input and is
    // read by this loop.
    m_busy = true;
    while (m_socket->state() == QLocalSocket::ConnectedState) {
        const std::optional<QByteArray> line = nextLine();
        if (!line) {
            // An over-long line answered and skipped: complete lines may follow.
            if (!m_skippingLongLine && m_input.contains('\n'))
                continue;
            break;
        }
        // A client that reads none of its answers gets no more of them.
        if (m_socket->bytesToWrite() > automation::kMaxUnreadAnswerBytes) {
            cutOff("its answers go unread");
            co_return;
        }
        const QString command = QString::fromUtf8(*line);
        const QString answer = co_await m_life.guard(m_answerer(command));
        reply(answer);
    }
    m_busy = false;
}

void AutomationSession::reply(const QString &answer)
{
    if (m_socket->state() != QLocalSocket::ConnectedState)
        return;
    m_socket->write(answer.toUtf8() + '\n');
    if (m_socket->bytesToWrite() > automation::kMaxUnreadAnswerBytes)
        cutOff("its answers go unread");
}

void AutomationSession::cutOff(const char *why)
{
    qDebug().noquote() << QStringLiteral("AutomationSession: client cut off: ") + QString::fromLatin1(why);
    m_input.clear();
    // abort() drops unsent answers at once instead of waiting for a client that does not read. The
    // deletion is deferred because drain() or reply() may still be running on this session.
    m_socket->abort();
    m_socket->deleteLater();
}

} // namespace vesk
