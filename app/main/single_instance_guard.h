#pragma once

#include "private_folder.h"

#include <QList>
#include <QTcpServer>

#include <sys/types.h>

namespace vesk {

// Makes sure only one copy of the client runs per user, with two locks held
// for the life of the process:
// - this user's: an exclusive flock on instance.lock in the private runtime
//   folder, which no other user can reach, take or hold;
// - the machine's: a listener on 127.0.0.1:47615 that never accepts; the port
//   itself is the lock.
// A copy that finds this user's lock held, or the port held by a program of
// this user's, leaves. Any user may bind a loopback port, though: the port
// held by another user's program must not keep this user from the VPN, so
// the copy then runs on without it, its own lock still keeping a second copy
// of this user's away (that one hands over its link and leaves as usual).
class SingleInstanceGuard
{
public:
    static constexpr quint16 kPort = 47615;

    enum class Outcome {
        // Both locks (or the port alone, see lockProblem()).
        Held,
        // This user's lock (unless lockProblem() says why not); the port is
        // held by another user's program (portHolders()).
        HeldWithoutPort,
        // A copy of this user's runs, or a program of this user's holds the port.
        AnotherCopyRuns,
    };

    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    Outcome acquire(quint16 port = kPort, const QString &lockFolder = channel::runtimeFolder());

    // Why the other copy is taken to run, or why the port could not be had.
    QString errorString() const { return m_error; }
    // Why this user's lock could not be taken (no private folder): then only
    // the port guards. Empty when it was, or when another copy holds it.
    QString lockProblem() const { return m_lockProblem; }
    // The users whose listeners hold the port; empty when none is listed
    // (a socket bound without listening is not).
    QList<uid_t> portHolders() const { return m_holders; }

    // The owners of the listeners on 127.0.0.1:`port` (or on the wildcard
    // address, which takes that one too) among the lines of `table`, the text
    // of /proc/net/tcp, or of /proc/net/tcp6 with `ipv6`.
    static QList<uid_t> listenersOf(const QByteArray &table, quint16 port, bool ipv6);

private:
    // 1: taken, 0: held by someone else, -1: cannot be taken (m_lockProblem).
    int takeUserLock(const QString &folder);

    QTcpServer m_server;
    int m_lock = -1;
    QString m_error;
    QString m_lockProblem;
    QList<uid_t> m_holders;
};

} // namespace vesk
