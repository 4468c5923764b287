#pragma once

#include <QTcpServer>

namespace vesk {

// Holds 127.0.0.1:47615 for the life of the process so that only one copy of
// the client runs. Nothing ever accepts on it: the port itself is the lock.
class SingleInstanceGuard
{
public:
    static constexpr quint16 kPort = 47615;

    // False when the port is taken: by another copy, or by anything else.
    bool acquire(quint16 port = kPort);
    QString errorString() const { return m_server.errorString(); }

private:
    QTcpServer m_server;
};

} // namespace vesk
