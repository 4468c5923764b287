#pragma once

#include "services/backend_options.h"
#include "storage/database.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlRecord>

#include <optional>

namespace vesk::backend {

// The provider's servers: seeded once, each with its own WireGuard key pair,
// endpoint and address pool. A server's load is its base load plus the
// addresses leased on it.
class Catalogue
{
public:
    Catalogue(Database &db, const BackendOptions &options) : m_db(db), m_options(options) { }

    // Creates the seeded servers on a fresh database.
    void seedIfEmpty();

    QJsonArray allServers();
    QJsonArray freeServers();
    // The least loaded available server that a plan may use, if any.
    std::optional<QJsonObject> recommended(bool premium);

    std::optional<QSqlRecord> server(qint64 id);
    QJsonObject toJson(const QSqlRecord &server);
    bool isAvailable(const QSqlRecord &server);
    // Whether a free session may still take a place on the server: free
    // sessions fill it only up to --free-load-percent of its max_peers.
    bool hasFreeRoom(const QSqlRecord &server);
    // The Endpoint line's value: the configured override or the seeded one.
    QString endpointOf(const QSqlRecord &server) const;

private:
    QJsonArray listWhere(const QString &condition);
    int currentPeers(qint64 serverId);

    Database &m_db;
    const BackendOptions &m_options;
};

} // namespace vesk::backend
