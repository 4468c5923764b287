#pragma once

#include "core/services/tunnel_driver.h"

#include <memory>

namespace vesk {

class ApiAddresses;
class TunnelClient;

// The desktop's tunnel driver: the executable's tunnel control channel. An
// error answer becomes a TunnelDriverError "Failed to start VPN tunnel: " or
// "Failed to stop VPN tunnel: " followed by the executable's message; any
// other failure (no channel, no handler) passes through unchanged. A start
// names the backend API's addresses (`apiAddresses`, when given), which the
// kill switch then lets out while it holds the network closed.
class DesktopTunnelService : public TunnelDriver
{
public:
    explicit DesktopTunnelService(
        std::shared_ptr<TunnelClient> client, std::shared_ptr<ApiAddresses> apiAddresses = nullptr)
        : m_client(std::move(client)), m_apiAddresses(std::move(apiAddresses))
    {
    }

    QCoro::Task<> connect(QString config) override;
    QCoro::Task<> connectAllowing(QString config, bool lanAccess) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<bool> isRunning() override;
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override;

private:
    std::shared_ptr<TunnelClient> m_client;
    std::shared_ptr<ApiAddresses> m_apiAddresses;
};

} // namespace vesk
