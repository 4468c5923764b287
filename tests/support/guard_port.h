#pragma once

// The client's single-instance guard: a loopback port held by the running
// copy, shared by every test that starts the real client on this machine.

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace vesk::test {

constexpr quint16 kGuardPort = 47615;

inline bool guardPortIsHeld()
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, kGuardPort);
    return probe.waitForConnected(200);
}

// Polls `condition` until it holds or `timeoutMs` passed.
template<class Condition>
bool waitUntil(Condition condition, int timeoutMs = 20000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace vesk::test
