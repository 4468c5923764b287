/*
 * Keeps the list of VPN servers in the database and answers which exist, how loaded they are and
 * whether one can take another peer. Rows pass between the methods as QSqlRecord, and toJson turns
 * one into its public form, without the private key, endpoint or DNS. Load is not stored as a
 * total: it is worked out from the leases table whenever it is needed, so it follows leases as
 * they come and go. On a fresh database seedIfEmpty has to run first, or the lookups find nothing.
 */
#include "catalogue.h"

#include "crypto/crypto.h"

namespace vesk::backend {

namespace {

struct SeedServer
{
    const char *name;
    const char *city;
    const char *country;
    // May be null; it is then stored as SQL NULL and shown as JSON null.
    const char *region;
    const char *status;
    // Peers counted as present on top of the real leases. Johannesburg, at 300 of 300, is
    // therefore full before anyone connects, although its status is active.
    int baseLoad;
    int maxPeers;
    bool premiumOnly;
};

// Public addresses come from the documentation ranges (RFC 5737): the seeded
// catalogue points nowhere real unless an endpoint is configured.
const SeedServer kSeed[] = {
    {"US East", "New York", "US", "NY", "active", 180, 500, false},
    {"US West", "Los Angeles", "US", "CA", "active", 420, 500, true},
    {"UK London", "London", "GB", "ENG", "active", 260, 500, false},
    {"Germany Frankfurt", "Frankfurt", "DE", "HE", "active", 90, 500, false},
    {"Japan Tokyo", "Tokyo", "JP", "13", "active", 310, 500, true},
    {"Singapore", "Singapore", "SG", nullptr, "active", 140, 500, false},
    {"Kenya Nairobi", "Nairobi", "KE", "30", "active", 60, 300, false},
    {"Nigeria Lagos", "Lagos", "NG", "LA", "active", 120, 300, false},
    {"South Africa Johannesburg", "Johannesburg", "ZA", "GT", "active", 300, 300, false},
    {"Netherlands Amsterdam", "Amsterdam", "NL", "NH", "active", 230, 500, true},
    {"France Paris", "Paris", "FR", "IDF", "maintenance", 0, 500, false},
    {"Canada Toronto", "Toronto", "CA", "ON", "active", 75, 500, true},
};

} // namespace

void Catalogue::seedIfEmpty()
{
    // A single row is enough to stop the seeding, so changes made to the table later are not
    // overwritten at the next start.
    if (m_db.one(QStringLiteral("SELECT 1 FROM servers LIMIT 1")))
        return;
    // The list goes in as one transaction, because a partial list would satisfy the check above
    // and never be completed.
    m_db.transaction([&] {
        qint64 id = 0;
        for (const SeedServer &seed : kSeed) {
            ++id;
            const KeyPair keys = Crypto::generateKeyPair();
            const QString country = QString::fromLatin1(seed.country);
            const QString publicIp = QStringLiteral("203.0.113.%1").arg(id * 10);
            m_db.exec(QStringLiteral("INSERT INTO servers (id, name, hostname, public_ip, city, country_code, "
                                     "region_code, status, base_load, max_peers, is_premium_only, endpoint, "
                                     "private_key, public_key, address_prefix, dns) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {id, QString::fromUtf8(seed.name),
                    QStringLiteral("%1-%2.vpn.veskvpn.test").arg(country.toLower()).arg(id), publicIp,
                    QString::fromUtf8(seed.city), country,
                    seed.region ? QVariant(QString::fromLatin1(seed.region)) : QVariant(QMetaType::fromType<QString>()),
                    QString::fromLatin1(seed.status), seed.baseLoad, seed.maxPeers, seed.premiumOnly ? 1 : 0,
                    publicIp + QStringLiteral(":51820"), keys.privateKey, keys.publicKey,
                    QStringLiteral("10.%1.").arg(64 + id), QStringLiteral("1.1.1.1, 1.0.0.1")});
        }
    });
}

QJsonArray Catalogue::allServers()
{
    return listWhere(QStringLiteral("1"));
}

QJsonArray Catalogue::freeServers()
{
    return listWhere(QStringLiteral("is_premium_only = 0"));
}

// The condition becomes part of the SQL text and is not bound as a value, so pass only fixed SQL,
// as the two callers do.
QJsonArray Catalogue::listWhere(const QString &condition)
{
    QJsonArray list;
    for (const QSqlRecord &row : m_db.all(QStringLiteral("SELECT * FROM servers WHERE %1 ORDER BY id").arg(condition)))
        list.append(toJson(row));
    return list;
}

std::optional<QJsonObject> Catalogue::recommended(bool premium)
{
    std::optional<QJsonObject> best;
    // An available server has a load below 1, so any start value from 1 up lets the first
    // candidate win.
    double bestLoad = 2;
    for (const QSqlRecord &row : m_db.all(QStringLiteral("SELECT * FROM servers ORDER BY id"))) {
        if (!isAvailable(row)
            || (!premium && (row.value(QStringLiteral("is_premium_only")).toBool() || !hasFreeRoom(row))))
            continue;
        // isAvailable came first, so max_peers is above a peer count that starts at base_load, and
        // the division has no zero divisor with the seeded values.
        const double load = double(currentPeers(row.value(QStringLiteral("id")).toLongLong()))
            / row.value(QStringLiteral("max_peers")).toDouble();
        // The strict comparison leaves a tie with the lower id. On fresh seeds a free caller gets
        // Frankfurt (90 / 500 = 0.18), while a premium caller gets Toronto (75 / 500 = 0.15).
        if (load < bestLoad) {
            bestLoad = load;
            best = toJson(row);
        }
    }
    return best;
}

std::optional<QSqlRecord> Catalogue::server(qint64 id)
{
    return m_db.one(QStringLiteral("SELECT * FROM servers WHERE id = ?"), {id});
}

int Catalogue::currentPeers(qint64 serverId)
{
    // An unknown id yields no row and counts as 0 peers.
    const auto row = m_db.one(QStringLiteral("SELECT s.base_load + (SELECT COUNT(*) FROM leases l WHERE l.server_id "
                                             "= s.id) FROM servers s WHERE s.id = ?"),
        {serverId});
    return row ? row->value(0).toInt() : 0;
}

bool Catalogue::isAvailable(const QSqlRecord &server)
{
    return server.value(QStringLiteral("status")).toString() == QLatin1String("active")
        && currentPeers(server.value(QStringLiteral("id")).toLongLong())
        < server.value(QStringLiteral("max_peers")).toInt();
}

// Below 100 percent this looks at the load alone and not at the status, so callers pair it with
// isAvailable.
bool Catalogue::hasFreeRoom(const QSqlRecord &server)
{
    if (m_options.freeLoadPercent >= 100)
        return isAvailable(server);
    // Multiplying before dividing keeps the share exact in integers: 500 * 80 / 100 = 400, so a
    // free session is admitted at 399 peers and refused at 400.
    const qint64 limit = server.value(QStringLiteral("max_peers")).toLongLong() * m_options.freeLoadPercent / 100;
    return currentPeers(server.value(QStringLiteral("id")).toLongLong()) < limit;
}

QString Catalogue::endpointOf(const QSqlRecord &server) const
{
    return m_options.serverEndpoints.value(
        server.value(QStringLiteral("id")).toLongLong(), server.value(QStringLiteral("endpoint")).toString());
}

QJsonObject Catalogue::toJson(const QSqlRecord &server)
{
    const auto textOrNull = [&](const char *key) {
        const QVariant value = server.value(QString::fromLatin1(key));
        return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
    };
    const qint64 id = server.value(QStringLiteral("id")).toLongLong();
    return QJsonObject {
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), server.value(QStringLiteral("name")).toString()},
        {QStringLiteral("hostname"), server.value(QStringLiteral("hostname")).toString()},
        {QStringLiteral("public_ip"), textOrNull("public_ip")},
        {QStringLiteral("city"), server.value(QStringLiteral("city")).toString()},
        {QStringLiteral("country_code"), server.value(QStringLiteral("country_code")).toString()},
        {QStringLiteral("region_code"), textOrNull("region_code")},
        {QStringLiteral("status"), server.value(QStringLiteral("status")).toString()},
        {QStringLiteral("current_peers"), currentPeers(id)},
        {QStringLiteral("max_peers"), server.value(QStringLiteral("max_peers")).toInt()},
        {QStringLiteral("is_premium_only"), server.value(QStringLiteral("is_premium_only")).toBool()},
    };
}

} // namespace vesk::backend
