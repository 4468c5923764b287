#pragma once

// The records screens show, made known to QML as value types: a cell's
// Server, Peer, User, AppSettings or SessionStats reads in QML by its
// property names (server.city, settings.killSwitch, stats.pingLabel).

#include "core/models/app_settings.h"
#include "core/models/peer.h"
#include "core/models/server.h"
#include "core/models/session_stats.h"
#include "core/models/user.h"

#include <QQmlEngine>

namespace vesk::qml {

struct ServerValue
{
    Q_GADGET
    QML_FOREIGN(vesk::Server)
    QML_VALUE_TYPE(server)
};

struct PeerServerValue
{
    Q_GADGET
    QML_FOREIGN(vesk::PeerServer)
    QML_VALUE_TYPE(peerServer)
};

struct PeerValue
{
    Q_GADGET
    QML_FOREIGN(vesk::Peer)
    QML_VALUE_TYPE(peer)
};

struct UserValue
{
    Q_GADGET
    QML_FOREIGN(vesk::User)
    QML_VALUE_TYPE(user)
};

struct AppSettingsValue
{
    Q_GADGET
    QML_FOREIGN(vesk::AppSettings)
    QML_VALUE_TYPE(appSettings)
};

struct SessionStatsValue
{
    Q_GADGET
    QML_FOREIGN(vesk::SessionStats)
    QML_VALUE_TYPE(sessionStats)
};

} // namespace vesk::qml
