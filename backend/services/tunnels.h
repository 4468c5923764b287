#pragma once

#include "crypto/crypto.h"
#include "services/backend_options.h"
#include "services/catalogue.h"
#include "storage/database.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace vesk::backend {

struct DeviceDescription
{
    std::optional<QString> name;
    std::optional<QString> type;
};

// WireGuard peers of accounts and free sessions of devices. Each holds a
// lease: a fresh client key pair and an address from its server's pool, and
// on a server with a real device, a peer on that device.
class Tunnels
{
public:
    Tunnels(Database &db, Catalogue &catalogue, const BackendOptions &options)
        : m_db(db), m_catalogue(catalogue), m_options(options)
    {
    }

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

    // A free session for a device; replaces the device's earlier one.
    QJsonObject freeConnect(const QString &deviceId, qint64 serverId, const DeviceDescription &device);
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

    Database &m_db;
    Catalogue &m_catalogue;
    const BackendOptions &m_options;
};

} // namespace vesk::backend
