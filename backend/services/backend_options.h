#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace vesk::backend {

struct BackendOptions
{
    QString dataDir;
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 8765;
    QString tlsCertificate; // PEM; HTTPS when both are set
    QString tlsKey;
    // Keeps the one-time codes "sent" to each address, readable at
    // GET /api/dev/outbox; off in any real deployment.
    bool devOutbox = false;
    bool chatEnabled = true;
    // Creates demo accounts (a free e-mail account and premium access token).
    bool seedDemo = false;
    QString demoPassword = QStringLiteral("demo-password");
    int codeLifetimeSeconds = 600;
    int codeResendSeconds = 60;
    int codeMaxFailedAttempts = 5;
    int freeCapMinutes = 60;
    // A free session's peer stays this long past its cap, for clocks that
    // differ and a client that ends it a little late.
    int freeGraceSeconds = 120;
    int freeSweepSeconds = 30;
    // Free grants per minute per source address (an IPv6 address counts by
    // its /64) and per device id; 0 lifts the limit.
    int freeGrantsPerMinute = 20;
    int freeDeviceGrantsPerMinute = 6;
    // Live free sessions per source address and per device id; 0 lifts it.
    int freeSessionsPerAddress = 32;
    int freeSessionsPerDevice = 2;
    // Free sessions are granted only while a server's load is below this
    // share of its max_peers: the rest is kept for Premium.
    int freeLoadPercent = 80;
    qint64 maxBodyBytes = 64 * 1024;
    // Server id → UAPI socket of a real WireGuard device that carries it.
    QHash<qint64, QString> serverDevices;
    // Server id → "ip:port" written as the Endpoint of its configurations.
    QHash<qint64, QString> serverEndpoints;
};

} // namespace vesk::backend
