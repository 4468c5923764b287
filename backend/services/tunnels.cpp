/*
 * Hands out WireGuard addresses and keys on the catalogue's servers, both to the devices of
 * accounts and to free sessions. Both paths choose a server with usableServer, take an address
 * with lease and return it with release; these keep the leases table and a configured WireGuard
 * device in step. Checks, lease and record run in one transaction. Free sessions also pass rate
 * limits held in memory, and they end by disconnecting, by reconnecting or in the timed sweep.
 * syncDevices gives the devices the stored leases, as they otherwise hear only of later changes.
 */
#include "tunnels.h"

#include "http/api.h"
#include "services/favourites.h"
#include "wireguard/uapi_client.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace vesk::backend {

namespace {

// Times are compared as text, here and in SQL. That works because they are all UTC in one
// fixed-width format, so text order is time order; a local time or another format would break the
// expiry checks.
QString timeText(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

QString now()
{
    return timeText(QDateTime::currentDateTimeUtc());
}

HttpError tooMany(const QString &message, qint64 seconds)
{
    // At least 1, because an end less than a second away comes out as 0 whole seconds.
    return HttpError(429, message, QJsonObject {{QStringLiteral("retry_after"), qMax<qint64>(1, seconds)}});
}

// A null that still has the string type, to be bound as SQL NULL.
QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

QString formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // 1536 bytes become "1.5 KB". The bound on unit stops at the last entry, so larger amounts
    // stay in TB.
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

// Tokens come back evenly over time up to the full rate: at 20 per minute, 3 seconds bring back
// one token.
double RateBuckets::refilled(const Bucket &bucket, qint64 nowMs) const
{
    return std::min<double>(m_perMinute, bucket.tokens + double(nowMs - bucket.atMs) * m_perMinute / 60000.0);
}

// Empty means the request may go on and a token was spent; otherwise the result is the number of
// seconds to wait.
std::optional<int> RateBuckets::take(const QString &key, qint64 nowMs)
{
    if (m_perMinute <= 0)
        return std::nullopt;
    const auto it = m_buckets.constFind(key);
    // A key seen for the first time starts with a full bucket, so it may use a whole minute's
    // allowance at once.
    Bucket bucket = it == m_buckets.cend() ? Bucket {double(m_perMinute), nowMs} : *it;
    bucket.tokens = refilled(bucket, nowMs);
    bucket.atMs = nowMs;
    std::optional<int> wait;
    // Time until one whole token is there, rounded up: at 6 per minute with 0.25 tokens left it is
    // 0.75 * 60 / 6 = 7.5, so 8 seconds.
    if (bucket.tokens < 1)
        wait = qMax(1, int(std::ceil((1 - bucket.tokens) * 60.0 / m_perMinute)));
    else
        bucket.tokens -= 1;
    // Saved after a refusal too, with the refilled tokens and the new time. A refused attempt
    // costs no token, so asking again does not lengthen the wait.
    m_buckets.insert(key, bucket);
    return wait;
}

void RateBuckets::prune(qint64 nowMs)
{
    // A full bucket behaves just like a missing one, so dropping it changes no answer.
    m_buckets.removeIf([&](const auto &entry) { return refilled(entry.value(), nowMs) >= m_perMinute; });
}

QString Tunnels::sourceKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    // Callers whose address is neither IPv4 nor IPv6 share this one key, and so one budget.
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return QStringLiteral("unknown");
    // Only the first 64 bits count, since a single host can usually choose the rest itself.
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

std::optional<QString> Tunnels::deviceSocket(qint64 serverId) const
{
    // Without a device the server exists in the database only, and leases on it touch no WireGuard
    // interface.
    if (!m_options.serverDevices.contains(serverId))
        return std::nullopt;
    return m_options.serverDevices.value(serverId);
}

void Tunnels::syncDevices()
{
    for (auto it = m_options.serverDevices.cbegin(); it != m_options.serverDevices.cend(); ++it) {
        const auto server = m_catalogue.server(it.key());
        // A device configured for an unknown server stops the whole set-up, unlike a device that
        // fails to answer, which is only logged below.
        if (!server)
            throw std::runtime_error(
                "no server " + std::to_string(it.key()) + " for device " + it.value().toStdString());
        const QString endpoint = m_catalogue.endpointOf(*server);
        const quint16 port = endpoint.section(u':', -1).toUShort();
        const UapiClient device(it.value());
        try {
            device.configureDevice(server->value(QStringLiteral("private_key")).toString(), port);
            // Leases outlive a restart of this program, so the peers they stand for are put on the
            // device again.
            for (const QSqlRecord &lease :
                m_db.all(QStringLiteral("SELECT address, public_key FROM leases WHERE server_id = ?"), {it.key()}))
                device.addPeer(lease.value(1).toString(), lease.value(0).toString() + QStringLiteral("/32"));
        } catch (const std::exception &e) {
            // Serve anyway: grants on this server fail until the device answers.
            logDeviceFailure("setting up a device", e);
        }
    }
}

// The order decides the answer: an unknown server is 404, then a premium one for a free caller is
// 403, and only then does a full or inactive one give 503.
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

// Takes the lowest free address, so released ones are soon used again. Call it inside a
// transaction together with the record that refers to the lease.
Tunnels::Lease Tunnels::lease(const QSqlRecord &server)
{
    const qint64 serverId = server.value(QStringLiteral("id")).toLongLong();
    const QString prefix = server.value(QStringLiteral("address_prefix")).toString();
    // The taken addresses are read once, so that the search below needs no query per candidate.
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
        // Each lease gets a new key pair. Its private half is stored as well, because peerConfig
        // has to write the same configuration again later.
        Lease lease {address, Crypto::generateKeyPair()};
        m_db.exec(
            QStringLiteral("INSERT INTO leases (server_id, address, private_key, public_key) VALUES (?, ?, ?, ?)"),
            {serverId, address, lease.keys.privateKey, lease.keys.publicKey});
        if (const auto socket = deviceSocket(serverId)) {
            try {
                UapiClient(*socket).addPeer(lease.keys.publicKey, address + QStringLiteral("/32"));
            } catch (const std::exception &e) {
                logDeviceFailure("adding a peer", e);
                // Leaves by exception so that the caller's transaction does not complete: a lease
                // the device does not know would give a configuration that never connects.
                throw HttpError(503, QStringLiteral("This location could not take the connection. Please try again."));
            }
        }
        return lease;
    }
    throw HttpError(503, QStringLiteral("This location is full right now. Please pick another server."));
}

void Tunnels::release(qint64 serverId, const QString &address)
{
    // The public key has to be read before the row is deleted, because the device knows its peer
    // by that key.
    const auto row = m_db.one(
        QStringLiteral("SELECT public_key FROM leases WHERE server_id = ? AND address = ?"), {serverId, address});
    // Releasing an address that is not leased does nothing.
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
    // The two /1 ranges per family together cover all addresses, and being more specific they win
    // over an existing default route without replacing it. The keepalive holds NAT mappings open
    // while the tunnel is idle. All values go into one arg call, so a percent sign in one of them
    // is not taken for a placeholder.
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
    // Stays null when the catalogue has no such server, so the device can still be listed.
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
        // What is shown as last_handshake is last_connected_at, the time that createPeer sets and
        // peerConfig renews.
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
    // Set inside the transaction and used after it to read the finished row back.
    qint64 peerId = 0;
    m_db.transaction([&] {
        // Counted in the same transaction as the insert, so the limit is checked against the state
        // the new row joins. With a limit of 1, one existing device is enough for a refusal.
        if (deviceCount(userId) >= maxDevices)
            throw HttpError(403,
                QStringLiteral("Device limit reached: your plan allows %1 device%2. Remove a device "
                               "to connect this one.")
                    .arg(maxDevices)
                    .arg(maxDevices == 1 ? QString() : QStringLiteral("s")));
        const QSqlRecord server = usableServer(serverId, premium);
        // The new variable hides the method of the same name from here on, so the call needs
        // this->.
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
        // Looking up by user as well makes another account's device seem absent: the answer is 404
        // and does not tell that the id exists.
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
    // The join fetches the private key, which is kept with the lease and not with the peer.
    const auto peer
        = m_db.one(QStringLiteral("SELECT p.server_id, p.lease_address, l.private_key FROM peers p "
                                  "JOIN leases l ON l.server_id = p.server_id AND l.address = p.lease_address "
                                  "WHERE p.id = ? AND p.user_id = ?"),
            {peerId, userId});
    if (!peer)
        throw HttpError(404, QStringLiteral("Device not found"));
    const auto server = m_catalogue.server(peer->value(0).toLongLong());
    // Fetching the configuration counts as connecting.
    m_db.exec(QStringLiteral("UPDATE peers SET last_connected_at = ? WHERE id = ?"), {now(), peerId});
    return configText(*server, peer->value(2).toString(), peer->value(1).toString());
}

void Tunnels::throttleFreeGrant(const QString &source, const QString &deviceId)
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // The address comes first, so a request refused here leaves the device's budget untouched. One
    // refused for the device has already spent a token of its address.
    if (const auto wait = m_addressGrants.take(source, nowMs))
        throw tooMany(QStringLiteral("Too many free sessions were asked for from your network. Please try again "
                                     "in a moment."),
            *wait);
    if (const auto wait = m_deviceGrants.take(deviceId, nowMs))
        throw tooMany(
            QStringLiteral("Too many free sessions were asked for on this device. Please try again in a moment."),
            *wait);
}

// Reads id, server_id and lease_address from the row, so a query whose rows are passed here has to
// select all three.
void Tunnels::endFreeSession(const QSqlRecord &session)
{
    m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE id = ?"), {session.value(QStringLiteral("id"))});
    release(session.value(QStringLiteral("server_id")).toLongLong(),
        session.value(QStringLiteral("lease_address")).toString());
}

QJsonObject Tunnels::freeConnect(
    const QString &deviceId, qint64 serverId, const DeviceDescription &device, const FreeCaller &caller)
{
    if (deviceId.trimmed().isEmpty() || deviceId.size() > 200)
        throw HttpError(400, QStringLiteral("Field device_id must be a device identifier"));
    // A missing key is allowed and makes the caller an unproven one; a key that is given has to
    // have a usable length.
    if (caller.deviceKey && (caller.deviceKey->size() < 16 || caller.deviceKey->size() > 200))
        throw HttpError(400, QStringLiteral("Field device_key must be 16 to 200 characters"));

    // Only the hash of this token is stored. The token itself leaves in the reply below and cannot
    // be shown again.
    const QString sessionToken = Crypto::randomToken();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const QString startText = timeText(start);
    const QVariant shownToken = caller.sessionToken ? QVariant(Crypto::sha256Hex(*caller.sessionToken)) : nullText();
    const QVariant keyHash
        = caller.deviceKey ? QVariant(Favourites::deviceKeyHash(deviceId, *caller.deviceKey)) : nullText();
    // The grant is counted before the transaction starts, so attempts that are refused further
    // down use up tokens too.
    const QString source = sourceKey(caller.address);
    // A device that shows its key has a budget of its own, which callers
    // that merely know the device id cannot spend.
    throttleFreeGrant(source, keyHash.isNull() ? deviceId : keyHash.toString());
    QString config;
    m_db.transaction([&] {
        // The caller's own sessions and those past their cap make way; a
        // session somebody else holds under the same device id stays.
        QVariant sessionKeyHash = keyHash;
        // Remembers that a token matched, which later counts as proof like a device key does.
        bool replacedByToken = false;
        int live = 0;
        QString firstEnd;
        for (const QSqlRecord &old :
            m_db.all(QStringLiteral("SELECT id, server_id, lease_address, device_key_hash, session_token_hash, ends_at "
                                    "FROM free_sessions WHERE device_id = ?"),
                {deviceId})) {
            const QString endsAt = old.value(QStringLiteral("ends_at")).toString();
            // The null checks matter in both tests: two missing values would compare equal, and a
            // caller that shows nothing would then end a session that has no key.
            const bool byToken = !shownToken.isNull() && old.value(QStringLiteral("session_token_hash")) == shownToken;
            const bool byKey = !keyHash.isNull() && old.value(QStringLiteral("device_key_hash")) == keyHash;
            if (byToken || byKey || endsAt <= startText) {
                // A reconnect by token keeps the device key the session was bound to.
                if (byToken && sessionKeyHash.isNull())
                    sessionKeyHash = old.value(QStringLiteral("device_key_hash"));
                replacedByToken = replacedByToken || byToken;
                endFreeSession(old);
                continue;
            }
            // A session bound to a device key does not count towards the cap for callers without
            // one, just as callers with a key are not held by that cap.
            if (!old.value(QStringLiteral("device_key_hash")).isNull())
                continue;
            ++live;
            // Keeps the earliest end, which is when the next place becomes free.
            if (firstEnd.isEmpty() || endsAt < firstEnd)
                firstEnd = endsAt;
        }
        const auto secondsUntil
            = [&](const QString &endsAt) { return start.secsTo(QDateTime::fromString(endsAt, Qt::ISODateWithMs)); };
        // The cap holds callers that show no key; one that shows its key or
        // a session's token has just made way for itself, so nobody can
        // crowd it out.
        const bool proven = !keyHash.isNull() || replacedByToken;
        // With a cap of 2, two running sessions without a key refuse a third caller without one
        // until the first of them ends. If that caller shows the token of one of the two, that
        // session has already been ended above and the request goes on.
        if (!proven && m_options.freeSessionsPerDevice > 0 && live >= m_options.freeSessionsPerDevice)
            throw tooMany(QStringLiteral("This device already has its free sessions running. Disconnect, "
                                         "or try again when one ends."),
                secondsUntil(firstEnd));
        if (m_options.freeSessionsPerAddress > 0) {
            // Proven callers are held by this limit too. Sessions past their end are left out
            // although the sweep may not have removed them yet, and the caller's replaced ones are
            // already gone, so a reconnect at the limit still succeeds.
            const auto fromSource = m_db.one(QStringLiteral("SELECT COUNT(*), MIN(ends_at) FROM free_sessions "
                                                            "WHERE source = ? AND ends_at > ?"),
                {source, startText});
            if (fromSource->value(0).toInt() >= m_options.freeSessionsPerAddress)
                throw tooMany(QStringLiteral("Too many free sessions are running from your network. Please try "
                                             "again when one ends."),
                    secondsUntil(fromSource->value(1).toString()));
        }
        // Passing false keeps free sessions off premium servers whatever the caller has shown. The
        // sessions ended above no longer count towards the server's load.
        const QSqlRecord server = usableServer(serverId, false);
        // At 100 % the check of usableServer is the whole rule.
        if (m_options.freeLoadPercent < 100 && !m_catalogue.hasFreeRoom(server))
            throw HttpError(503, QStringLiteral("This location is full right now. Please pick another server."));
        // Taken last, after all refusals that need no address, so a device is not given a peer for
        // a request that one of those checks turns down.
        const Lease lease = this->lease(server);
        // The cap is turned into a fixed end when the session starts: 60 minutes give 3600 seconds
        // after startText. Changing the option later does not move the end of running sessions.
        m_db.exec(QStringLiteral("INSERT INTO free_sessions (device_id, device_key_hash, source, session_token_hash, "
                                 "server_id, lease_address, device_name, device_type, cap_minutes, created_at, "
                                 "ends_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {deviceId, sessionKeyHash, source, Crypto::sha256Hex(sessionToken), serverId, lease.address,
                textOrNull(device.name), textOrNull(device.type), m_options.freeCapMinutes, startText,
                timeText(start.addSecs(qint64(m_options.freeCapMinutes) * 60))});
        // Built inside the transaction because the server row and the lease exist only here.
        config = configText(server, lease.keys.privateKey, lease.address);
    });
    return QJsonObject {{QStringLiteral("config"), config}, {QStringLiteral("session_token"), sessionToken},
        {QStringLiteral("session_cap_minutes"), m_options.freeCapMinutes}};
}

void Tunnels::freeDisconnect(const QString &sessionToken)
{
    m_db.transaction([&] {
        // Holding the token is enough to end the session; no device id is asked for. A session
        // that was already ended or replaced gives 404.
        const auto session = m_db.one(QStringLiteral("SELECT id, server_id, lease_address FROM free_sessions WHERE "
                                                     "session_token_hash = ?"),
            {Crypto::sha256Hex(sessionToken)});
        if (!session)
            throw HttpError(404, QStringLiteral("No such free session"));
        endFreeSession(*session);
    });
}

void Tunnels::sweepFreeSessions()
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    int ended = 0;
    m_db.transaction([&] {
        // The grace is taken off the current time: with 120 seconds, a session ending at 12:00:00
        // is removed by the first sweep from 12:02:00 on. Until then it keeps its address and its
        // place in the server's load.
        for (const QSqlRecord &session :
            m_db.all(QStringLiteral("SELECT id, server_id, lease_address FROM free_sessions WHERE ends_at <= ?"),
                {timeText(start.addSecs(-m_options.freeGraceSeconds))})) {
            endFreeSession(session);
            ++ended;
        }
    });
    // Done with each sweep so that the buckets do not pile up for callers that never return. An
    // unused bucket is full again after a minute at most.
    m_addressGrants.prune(start.toMSecsSinceEpoch());
    m_deviceGrants.prune(start.toMSecsSinceEpoch());
    if (ended > 0)
        QTextStream(stderr) << "Tunnels: " << ended << " free session(s) ended at their cap" << Qt::endl;
}

// A second call while the timer runs changes nothing.
void Tunnels::startSweeping()
{
    // Without an event loop (the fuzz target) only the start's sweep runs.
    if (!QCoreApplication::instance() || m_sweepTimer.isActive())
        return;
    // Exceptions are caught inside the handler, because they must not pass through Qt's event
    // loop.
    QObject::connect(&m_sweepTimer, &QTimer::timeout, [this] {
        try {
            sweepFreeSessions();
        } catch (const std::exception &e) {
            logDeviceFailure("sweeping free sessions", e); // tried again at the next sweep
        }
    });
    // The first timeout comes after a full interval, so this call sweeps nothing by itself.
    m_sweepTimer.start(m_options.freeSweepSeconds * 1000);
}

} // namespace vesk::backend
