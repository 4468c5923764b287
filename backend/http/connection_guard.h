#pragma once

// The listening socket handed to QHttpServer::bind(). QHttpServer keeps a
// whole request in memory before any handler runs and never times a client
// out, so every connection is watched here first: the head is framed as it
// arrives, a body that will not fit is refused before it is read, slow and
// idle clients are cut off, and connections are capped in total and per
// source (an IPv4 address, or the /64 an IPv6 host picks its addresses from).
// What the guard lets through, QHttpServer must frame the same way: anything
// it would misread or wait on forever is refused here at once.

#include <QHash>
#include <QSslConfiguration>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <optional>

namespace vesk::backend {

struct ConnectionLimits
{
    qint64 maxHeadBytes = 16 * 1024; // request line and headers
    qint64 maxBodyBytes = 64 * 1024;
    int requestTimeoutMs = 10'000; // head and body of one request
    int idleTimeoutMs = 30'000; // a kept-alive connection between requests
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64; // per source, counted as the throttles count it
};

// What the open connections hold; shared with each connection's watch so a
// watch that outlives the server (both die with QHttpServer) finds it.
struct ConnectionCounts
{
    int total = 0;
    QHash<QString, int> perSource; // keyed by Throttle::sourceKey()
};

class GuardedServer : public QTcpServer
{
    Q_OBJECT
public:
    // With `tls`, every connection is HTTPS (QSslSocket, server side).
    explicit GuardedServer(
        ConnectionLimits limits, std::optional<QSslConfiguration> tls = std::nullopt, QObject *parent = nullptr);

    int openConnections() const { return m_counts->total; }

    // True when the answer about to be written on `socket` is its last: the
    // client sent the next request before this answer was ready, and requests
    // are answered one at a time, so the answer says "Connection: close" and
    // the connection closes once it has left.
    static bool closesAfterAnswer(const QTcpSocket *socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void refuse(qintptr descriptor, const char *why);

    ConnectionLimits m_limits;
    std::optional<QSslConfiguration> m_tls;
    std::shared_ptr<ConnectionCounts> m_counts;
    qint64 m_lastRefusalLog = 0;
};

} // namespace vesk::backend
