#include "tunnels.h"

#include "http/api.h"
#include "wireguard/uapi_client.h"

#include <QDateTime>
#include <QSet>
#include <QTextStream>

namespace vesk::backend {

namespace {

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QString::fromLatin1(units[unit]));
}

QVariant textOrNull(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant(QMetaType::fromType<QString>());
}

QJsonValue jsonTextOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

void logDeviceFailure(const char *what, const std::exception &e)
{
    QTextStream(stderr) << "Tunnels: " << what << " failed: " << e.what() << Qt::endl;
}

} // namespace

std::optional<QString> Tunnels::deviceSocket(qint64 serverId) const
{
    if (!m_options.serverDevices.contains(serverId))
        return std::nullopt;
    return m_options.serverDevices.value(serverId);
}

void Tunnels::syncDevices()
{
    for (auto it = m_options.serverDevices.cbegin(); it != m_options.serverDevices.cend(); ++it) {
        const auto server = m_catalogue.server(it.key());
        if (!server)
            throw std::runtime_error(
                "no server " + std::to_string(it.key()) + " for device " + it.value().toStdString());
        const QString endpoint = m_catalogue.endpointOf(*server);
        const quint16 port = endpoint.section(u':', -1).toUShort();
        const UapiClient device(it.value());
        try {
            device.configureDevice(server->value(QStringLiteral("private_key")).toString(), port);
            for (const QSqlRecord &lease :
                m_db.all(QStringLiteral("SELECT address, public_key FROM leases WHERE server_id = ?"), {it.key()}))
                device.addPeer(lease.value(1).toString(), lease.value(0).toString() + QStringLiteral("/32"));
        } catch (const std::exception &e) {
            // Serve anyway: grants on this server fail until the device answers.
            logDeviceFailure("setting up a device", e);
        }
    }
}

QSqlRecord Tunnels::usableServer(qint64 serverId, bool premium)
{
    const auto server = m_catalogue.server(serverId);
    if (!server)
        throw HttpError(404, QStringLiteral("Server not found"));
    if (server->value(QStringLiteral("is_premium_only")).toBool() && !premium)
        throw HttpError(403, QStringLiteral("This location is for Premium plans. Go Premium to use it."));
    if (!m_catalogue.isAvailable(*server))
        throw HttpError(503, QStringLiteral("This location is unavailable right now. Please pick another server."));
    return *server;
}

Tunnels::Lease Tunnels::lease(const QSqlRecord &server)
{
    const qint64 serverId = server.value(QStringLiteral("id")).toLongLong();
    const QString prefix = server.value(QStringLiteral("address_prefix")).toString();
    QSet<QString> taken;
    for (const QSqlRecord &row : m_db.all(QStringLiteral("SELECT address FROM leases WHERE server_id = ?"), {serverId}))
        taken.insert(row.value(0).toString());
    // Each server has a /16; x.x.0.1 is the server's own end, and addresses
    // ending in .0 or .255 are skipped because some stacks mistreat them.
    for (int host = 2; host < 0xFFFF; ++host) {
        if (host % 256 == 0 || host % 256 == 255)
            continue;
        const QString address = prefix + QStringLiteral("%1.%2").arg(host / 256).arg(host % 256);
        if (taken.contains(address))
            continue;
        Lease lease {address, Crypto::generateKeyPair()};
        m_db.exec(
            QStringLiteral("INSERT INTO leases (server_id, address, private_key, public_key) VALUES (?, ?, ?, ?)"),
            {serverId, address, lease.keys.privateKey, lease.keys.publicKey});
        if (const auto socket = deviceSocket(serverId)) {
            try {
                UapiClient(*socket).addPeer(lease.keys.publicKey, address + QStringLiteral("/32"));
            } catch (const std::exception &e) {
                logDeviceFailure("adding a peer", e);
                throw HttpError(503, QStringLiteral("This location could not take the connection. Please try again."));
            }
        }
        return lease;
    }
    throw HttpError(503, QStringLiteral("This location is full right now. Please pick another server."));
}

void Tunnels::release(qint64 serverId, const QString &address)
{
    const auto row = m_db.one(
        QStringLiteral("SELECT public_key FROM leases WHERE server_id = ? AND address = ?"), {serverId, address});
    if (!row)
        return;
    m_db.exec(QStringLiteral("DELETE FROM leases WHERE server_id = ? AND address = ?"), {serverId, address});
    if (const auto socket = deviceSocket(serverId)) {
        try {
            UapiClient(*socket).removePeer(row->value(0).toString());
        } catch (const std::exception &e) {
            logDeviceFailure("removing a peer", e); // the lease is gone either way
        }
    }
}

QString Tunnels::configText(const QSqlRecord &server, const QString &privateKey, const QString &address)
{
    return QStringLiteral("[Interface]\n"
                          "PrivateKey = %1\n"
                          "Address = %2/32\n"
                          "DNS = %3\n"
                          "\n"
                          "[Peer]\n"
                          "PublicKey = %4\n"
                          "AllowedIPs = 0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1\n"
                          "Endpoint = %5\n"
                          "PersistentKeepalive = 25\n")
        .arg(privateKey, address, server.value(QStringLiteral("dns")).toString(),
            server.value(QStringLiteral("public_key")).toString(), m_catalogue.endpointOf(server));
}

QJsonArray Tunnels::peers(qint64 userId)
{
    QJsonArray list;
    for (const QSqlRecord &row :
        m_db.all(QStringLiteral("SELECT * FROM peers WHERE user_id = ? ORDER BY id"), {userId}))
        list.append(peerJson(row));
    return list;
}

int Tunnels::deviceCount(qint64 userId)
{
    return m_db.one(QStringLiteral("SELECT COUNT(*) FROM peers WHERE user_id = ?"), {userId})->value(0).toInt();
}

QJsonObject Tunnels::peerJson(const QSqlRecord &peer)
{
    QJsonValue server = QJsonValue::Null;
    if (const auto row = m_catalogue.server(peer.value(QStringLiteral("server_id")).toLongLong())) {
        server = QJsonObject {{QStringLiteral("id"), row->value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("name"), row->value(QStringLiteral("name")).toString()},
            {QStringLiteral("city"), row->value(QStringLiteral("city")).toString()},
            {QStringLiteral("country_code"), row->value(QStringLiteral("country_code")).toString()}};
    }
    return QJsonObject {
        {QStringLiteral("id"), peer.value(QStringLiteral("id")).toLongLong()},
        {QStringLiteral("device_name"), jsonTextOrNull(peer.value(QStringLiteral("device_name")))},
        {QStringLiteral("device_type"), jsonTextOrNull(peer.value(QStringLiteral("device_type")))},
        {QStringLiteral("protocol"), peer.value(QStringLiteral("protocol")).toString()},
        {QStringLiteral("is_active"), peer.value(QStringLiteral("is_active")).toBool()},
        {QStringLiteral("total_data_transferred"),
            formatBytes(peer.value(QStringLiteral("bytes_transferred")).toLongLong())},
        {QStringLiteral("created_at"), peer.value(QStringLiteral("created_at")).toString()},
        {QStringLiteral("last_connected_at"), jsonTextOrNull(peer.value(QStringLiteral("last_connected_at")))},
        {QStringLiteral("server"), server},
    };
}

QJsonArray Tunnels::tokenDevices(qint64 userId)
{
    QJsonArray list;
    for (const QSqlRecord &row :
        m_db.all(QStringLiteral("SELECT * FROM peers WHERE user_id = ? ORDER BY id"), {userId})) {
        const auto server = m_catalogue.server(row.value(QStringLiteral("server_id")).toLongLong());
        list.append(QJsonObject {
            {QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("device_name"), jsonTextOrNull(row.value(QStringLiteral("device_name")))},
            {QStringLiteral("device_type"), jsonTextOrNull(row.value(QStringLiteral("device_type")))},
            {QStringLiteral("is_active"), row.value(QStringLiteral("is_active")).toBool()},
            {QStringLiteral("created_at"), row.value(QStringLiteral("created_at")).toString()},
            {QStringLiteral("last_handshake"), jsonTextOrNull(row.value(QStringLiteral("last_connected_at")))},
            {QStringLiteral("server"),
                server ? QJsonValue(
                    QJsonObject {{QStringLiteral("name"), server->value(QStringLiteral("name")).toString()}})
                       : QJsonValue(QJsonValue::Null)},
        });
    }
    return list;
}

QJsonObject Tunnels::createPeer(qint64 userId, int maxDevices, bool premium, qint64 serverId,
    const DeviceDescription &device, const QString &protocol)
{
    if (protocol != QLatin1String("wireguard"))
        throw HttpError(400, QStringLiteral("Only the wireguard protocol is offered"));
    qint64 peerId = 0;
    m_db.transaction([&] {
        if (deviceCount(userId) >= maxDevices)
            throw HttpError(403,
                QStringLiteral("Device limit reached: your plan allows %1 device%2. Remove a device "
                               "to connect this one.")
                    .arg(maxDevices)
                    .arg(maxDevices == 1 ? QString() : QStringLiteral("s")));
        const QSqlRecord server = usableServer(serverId, premium);
        const Lease lease = this->lease(server);
        peerId = m_db.insert(QStringLiteral("INSERT INTO peers (user_id, server_id, lease_address, device_name, "
                                            "device_type, protocol, created_at, last_connected_at) "
                                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {userId, serverId, lease.address, textOrNull(device.name), textOrNull(device.type), protocol, now(),
                now()});
    });
    return peerJson(*m_db.one(QStringLiteral("SELECT * FROM peers WHERE id = ?"), {peerId}));
}

void Tunnels::deletePeer(qint64 userId, qint64 peerId)
{
    m_db.transaction([&] {
        const auto peer
            = m_db.one(QStringLiteral("SELECT server_id, lease_address FROM peers WHERE id = ? AND user_id = ?"),
                {peerId, userId});
        if (!peer)
            throw HttpError(404, QStringLiteral("Device not found"));
        m_db.exec(QStringLiteral("DELETE FROM peers WHERE id = ?"), {peerId});
        release(peer->value(0).toLongLong(), peer->value(1).toString());
    });
}

QString Tunnels::peerConfig(qint64 userId, qint64 peerId)
{
    const auto peer
        = m_db.one(QStringLiteral("SELECT p.server_id, p.lease_address, l.private_key FROM peers p "
                                  "JOIN leases l ON l.server_id = p.server_id AND l.address = p.lease_address "
                                  "WHERE p.id = ? AND p.user_id = ?"),
            {peerId, userId});
    if (!peer)
        throw HttpError(404, QStringLiteral("Device not found"));
    const auto server = m_catalogue.server(peer->value(0).toLongLong());
    m_db.exec(QStringLiteral("UPDATE peers SET last_connected_at = ? WHERE id = ?"), {now(), peerId});
    return configText(*server, peer->value(2).toString(), peer->value(1).toString());
}

QJsonObject Tunnels::freeConnect(const QString &deviceId, qint64 serverId, const DeviceDescription &device)
{
    if (deviceId.trimmed().isEmpty() || deviceId.size() > 200)
        throw HttpError(400, QStringLiteral("Field device_id must be a device identifier"));
    const QString sessionToken = Crypto::randomToken();
    QString config;
    m_db.transaction([&] {
        // One live session per device: a new grant replaces the old one.
        if (const auto old = m_db.one(QStringLiteral("SELECT server_id, lease_address FROM free_sessions WHERE "
                                                     "device_id = ?"),
                {deviceId})) {
            m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE device_id = ?"), {deviceId});
            release(old->value(0).toLongLong(), old->value(1).toString());
        }
        const QSqlRecord server = usableServer(serverId, false);
        const Lease lease = this->lease(server);
        m_db.exec(QStringLiteral("INSERT INTO free_sessions (device_id, session_token_hash, server_id, lease_address, "
                                 "device_name, device_type, cap_minutes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {deviceId, Crypto::sha256Hex(sessionToken), serverId, lease.address, textOrNull(device.name),
                textOrNull(device.type), m_options.freeCapMinutes, now()});
        config = configText(server, lease.keys.privateKey, lease.address);
    });
    return QJsonObject {{QStringLiteral("config"), config}, {QStringLiteral("session_token"), sessionToken},
        {QStringLiteral("session_cap_minutes"), m_options.freeCapMinutes}};
}

void Tunnels::freeDisconnect(const QString &sessionToken)
{
    m_db.transaction([&] {
        const auto session = m_db.one(QStringLiteral("SELECT id, server_id, lease_address FROM free_sessions WHERE "
                                                     "session_token_hash = ?"),
            {Crypto::sha256Hex(sessionToken)});
        if (!session)
            throw HttpError(404, QStringLiteral("No such free session"));
        m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE id = ?"), {session->value(0)});
        release(session->value(1).toLongLong(), session->value(2).toString());
    });
}

} // namespace vesk::backend
