#pragma once

#include "core/services/task_lifetime.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalSocket;

namespace vesk {

// One client of the automation socket: reads its lines, answers them in
// order (a command that waits holds back the client's later ones, never
// anyone else's) and keeps it within bounds: an over-long line is answered
// with an error and skipped, a client that queues too much or reads none of
// its answers is cut off. Deletes itself with its socket.
class AutomationSession : public QObject
{
    Q_OBJECT
public:
    using Answerer = std::function<QCoro::Task<QString>(QString command)>;

    AutomationSession(QLocalSocket *socket, Answerer answerer);

private:
    void readInput();
    QCoro::Task<> drain();
    // The next complete line; an over-long one is answered here and skipped.
    std::optional<QByteArray> nextLine();
    void reply(const QString &answer);
    void cutOff(const char *why);

    QLocalSocket *m_socket;
    Answerer m_answerer;
    QByteArray m_input;
    bool m_skippingLongLine = false;
    bool m_busy = false;
    Lifetime m_life;
};

} // namespace vesk
