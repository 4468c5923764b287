#pragma once

#include "core/models/free_session_records.h"
#include "core/models/peer.h"
#include "core/models/server.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <optional>

namespace vesk {

class ApiClient;

// The backend's VPN endpoints: catalogue, peers and their configurations,
// free sessions. Stateless; every failure reaches the caller.
class VPNService
{
public:
    explicit VPNService(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) { }

    QCoro::Task<QList<Server>> getServers();
    QCoro::Task<QList<Server>> getFreeServers();
    QCoro::Task<FreeServerResult> getFreeServer();
    QCoro::Task<std::optional<Server>> getRecommendedServer();
    QCoro::Task<QList<Peer>> getPeers();
    QCoro::Task<Peer> createPeer(QString deviceName, std::optional<QString> deviceType, qint64 serverId);
    QCoro::Task<> deletePeer(qint64 peerId);
    QCoro::Task<QString> getWireGuardConfig(qint64 peerId);
    // `deviceKey`, when given, is this client's secret beside the shared
    // device id: only a request showing it replaces the device's session.
    QCoro::Task<FreeConnectResult> connectFree(QString deviceId, QString deviceName, std::optional<QString> deviceType,
        qint64 serverId, std::optional<QString> deviceKey = std::nullopt);
    QCoro::Task<> freeDisconnect(QString sessionToken);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace vesk
