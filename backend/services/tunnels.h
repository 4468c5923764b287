#pragma once

#include "crypto/crypto.h"
#include "services/backend_options.h"
#include "services/catalogue.h"
#include "storage/database.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

#include <optional>

namespace vesk::backend {

struct DeviceDescription
{
    std::optional<QString> name;
    std::optional<QString> type;
};

// Token buckets by key: `perMinute` requests a minute, in bursts of up to
// that many. 0 lets everything through.
class RateBuckets
{
public:
    explicit RateBuckets(int perMinute) : m_perMinute(perMinute) { }
    // Takes one request; when refused, the seconds until one is let through.
    std::optional<int> take(const QString &key, qint64 nowMs);
    // Forgets the keys whose buckets have filled up again.
    void prune(qint64 nowMs);

private:
    struct Bucket
    {
        double tokens;
        qint64 atMs;
    };
    double refilled(const Bucket &bucket, qint64 nowMs) const;

    int m_perMinute;
    QHash<QString, Bucket> m_buckets;
};

// What a caller of /free/connect shows beside the device id. The device id
// is readable by every user of the machine, so it never proves who asks: only
// the token of a session, or the device key whose hash a session keeps, lets
// a grant replace that session.
struct FreeCaller
{
    QHostAddress address;
    std::optional<QString> sessionToken;
    std::optional<QString> deviceKey;
};

// WireGuard peers of accounts and free sessions of devices. Each holds a
// lease: a fresh client key pair and an address from its server's pool, and
// on a server with a real device, a peer on that device.
class Tunnels
{
public:
    Tunnels(Database &db, Catalogue &catalogue, const BackendOptions &options)
        : m_db(db),
          m_catalogue(catalogue),
          m_options(options),
          m_addressGrants(options.freeGrantsPerMinute),
          m_deviceGrants(options.freeDeviceGrantsPerMinute)
    {
    }

    // Ends the free sessions whose cap and grace have passed, now and then
    // every --free-sweep-seconds on the event loop.
    void sweepFreeSessions();
    void startSweeping();

    // Gives each configured device its server's key and the current leases.
    void syncDevices();

    QJsonArray peers(qint64 userId);
    int deviceCount(qint64 userId);
    QJsonObject createPeer(qint64 userId, int maxDevices, bool premium, qint64 serverId,
        const DeviceDescription &device, const QString &protocol);
    void deletePeer(qint64 userId, qint64 peerId);
    QString peerConfig(qint64 userId, qint64 peerId);
    QJsonObject peerJson(const QSqlRecord &peer);
    // The devices bound to an access token, as its device list shows them.
    QJsonArray tokenDevices(qint64 userId);

    // A free session for a device. It replaces the device's sessions whose
    // token or device key the caller shows, and otherwise is one more
    // session of the device; callers without a key share the per-device
    // limit.
    QJsonObject freeConnect(
        const QString &deviceId, qint64 serverId, const DeviceDescription &device, const FreeCaller &caller);
    void freeDisconnect(const QString &sessionToken);

private:
    struct Lease
    {
        QString address;
        KeyPair keys;
    };

    QSqlRecord usableServer(qint64 serverId, bool premium);
    Lease lease(const QSqlRecord &server);
    void release(qint64 serverId, const QString &address);
    QString configText(const QSqlRecord &server, const QString &privateKey, const QString &address);
    std::optional<QString> deviceSocket(qint64 serverId) const;
    void endFreeSession(const QSqlRecord &session);
    void throttleFreeGrant(const QString &source, const QString &deviceId);

    // The source address a limit counts by: an IPv4 address, or the /64 of an
    // IPv6 one, which one subscriber usually holds whole.
    static QString sourceKey(const QHostAddress &address);

    Database &m_db;
    Catalogue &m_catalogue;
    const BackendOptions &m_options;
    RateBuckets m_addressGrants;
    RateBuckets m_deviceGrants;
    QTimer m_sweepTimer;
};

} // namespace vesk::backend
