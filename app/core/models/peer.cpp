/*
 * Reads a peer and its embedded server, throwing RecordFormatError when a key breaks its rule.
 */
#include "peer.h"

#include "json_reader.h"

namespace vesk {

PeerServer PeerServer::fromJson(const QJsonObject &o)
{
    PeerServer s;
    s.id = json::requireInt(o, QStringLiteral("id"));
    s.city = json::requireString(o, QStringLiteral("city"));
    // Name and country code are required but not kept; these calls only check them.
    json::requireString(o, QStringLiteral("name"));
    json::requireString(o, QStringLiteral("country_code"));
    return s;
}

Peer Peer::fromJson(const QJsonObject &o)
{
    Peer p;
    p.id = json::requireInt(o, QStringLiteral("id"));
    p.device_name = json::optionalString(o, QStringLiteral("device_name"));
    p.device_type = json::optionalString(o, QStringLiteral("device_type"));
    p.protocol = json::requireString(o, QStringLiteral("protocol"));
    p.is_active = json::requireBool(o, QStringLiteral("is_active"));
    p.total_data_transferred = json::optionalString(o, QStringLiteral("total_data_transferred"));
    // A peer without a server is valid, but a server that is present must be complete.
    if (const auto server = json::optionalObject(o, QStringLiteral("server")))
        p.server = PeerServer::fromJson(*server);
    // Both times are checked and dropped, so an unreadable date still fails the peer.
    json::requireDateTime(o, QStringLiteral("created_at"));
    json::optionalDateTime(o, QStringLiteral("last_connected_at"));
    return p;
}

} // namespace vesk
