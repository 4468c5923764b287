#pragma once

#include "core/services/tunnel_driver.h"

#include <memory>

namespace vesk {

class TunnelClient;

// The desktop's tunnel driver: the executable's tunnel control channel. An
// error answer becomes a TunnelDriverError "Failed to start VPN tunnel: " or
// "Failed to stop VPN tunnel: " followed by the executable's message; any
// other failure (no channel, no handler) passes through unchanged.
class DesktopTunnelService : public TunnelDriver
{
public:
    explicit DesktopTunnelService(std::shared_ptr<TunnelClient> client) : m_client(std::move(client)) { }

    QCoro::Task<> connect(QString config) override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<bool> isRunning() override;
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override;

private:
    std::shared_ptr<TunnelClient> m_client;
};

} // namespace vesk
