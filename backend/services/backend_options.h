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
    qint64 maxBodyBytes = 64 * 1024;
    // Server id → UAPI socket of a real WireGuard device that carries it.
    QHash<qint64, QString> serverDevices;
    // Server id → "ip:port" written as the Endpoint of its configurations.
    QHash<qint64, QString> serverEndpoints;
};

} // namespace vesk::backend
