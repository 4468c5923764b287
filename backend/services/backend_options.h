#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace vesk::backend {

// How many events a subject (an account, a source address) may cause in a
// window, and what happens when it reaches that number.
struct ThrottleRule
{
    int limit = 0; // events per window; 0: no limit
    int windowSeconds = 0;
    // Reaching the limit locks the subject this long, twice as long for each
    // lock before it (up to maxLockSeconds). 0: refused until the window ends.
    int lockSeconds = 0;
    int maxLockSeconds = 0;
};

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
    // Sign-ups of one address under way at once (each with its own password
    // and code); more are answered alike but recorded and mailed nothing
    // until one expires.
    int maxPendingRegistrations = 5;
    // Wrong codes per account and purpose, across codes: at 10 a day the
    // account is locked for 5 minutes, each further lock twice as long, up to
    // a day (4-digit codes then take years to guess).
    ThrottleRule codeFailures {10, 86400, 300, 86400};
    // Codes sent per account and purpose (besides the resend interval).
    ThrottleRule codeSends {5, 3600, 0, 0};
    // Codes sent on behalf of one source address (an IPv6 one by its /64),
    // any account and purpose: nobody mails codes to a crowd of others.
    ThrottleRule sourceCodeSends {30, 3600, 0, 0};
    // Wrong passwords per account.
    ThrottleRule loginFailures {10, 900, 60, 3600};
    // Wrong codes and passwords from one source address, any account.
    ThrottleRule sourceFailures {50, 3600, 0, 0};
    // Password hashes (sign-in, registration) from one source address.
    ThrottleRule sourceHashes {300, 3600, 0, 0};
    // Threads that hash passwords; 0: one per core, at most 4 (each hash
    // takes 64 MiB while it runs).
    int hashThreads = 0;
    // Hashes waiting or running at most; more are refused with 429.
    int maxPendingHashes = 256;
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
    // The HTTP layer's guards against hostile clients (see http/connection_guard.h).
    qint64 maxHeadBytes = 16 * 1024;
    int requestTimeoutSeconds = 10;
    int idleTimeoutSeconds = 30;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    // Server id → UAPI socket of a real WireGuard device that carries it.
    QHash<qint64, QString> serverDevices;
    // Server id → "ip:port" written as the Endpoint of its configurations.
    QHash<qint64, QString> serverEndpoints;
};

} // namespace vesk::backend
