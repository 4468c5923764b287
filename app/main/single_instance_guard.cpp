#include "single_instance_guard.h"

namespace vesk {

bool SingleInstanceGuard::acquire(quint16 port)
{
    // Linux refuses a second listener on the same address and port even with
    // the SO_REUSEADDR that QTcpServer sets, so the bind is exclusive.
    m_server.setMaxPendingConnections(1);
    if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), port))
        return false;
    m_server.pauseAccepting();
    return true;
}

} // namespace vesk
