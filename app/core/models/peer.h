#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The server a peer is bound to, as embedded in a peer.
struct PeerServer
{
    qint64 id = 0;
    QString city;
    static PeerServer fromJson(const QJsonObject &object);
};

// One device registered on the signed-in account.
struct Peer
{
    qint64 id = 0;
    std::optional<QString> device_name;
    std::optional<QString> device_type;
    QString protocol;
    bool is_active = false;
    std::optional<QString> total_data_transferred; // preformatted, shown as is
    std::optional<PeerServer> server;

    static Peer fromJson(const QJsonObject &object);
};

} // namespace vesk
