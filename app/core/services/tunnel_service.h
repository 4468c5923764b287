#pragma once

#include "core/services/tunnel_driver.h"

#include <QString>

#include <memory>

namespace vesk {

// The tunnel as the connection flow sees it: rewrites the backend's
// WireGuard configuration for the user's settings, then hands it to the
// platform's driver. Keeps nothing between calls.
class TunnelService
{
public:
    explicit TunnelService(std::shared_ptr<TunnelDriver> driver) : m_driver(std::move(driver)) { }

    // `dnsServers` is the DNS setting as the user typed it (comma-separated,
    // may be empty). With a tunnel running, it is replaced (the old one
    // carries traffic until the new one takes over). `lanAccess`: the kill
    // switch lets out the local networks too. Fails with the driver's error.
    QCoro::Task<> connect(QString config, QString dnsServers, bool killSwitch, bool lanAccess = false);
    QCoro::Task<> disconnect();
    QCoro::Task<bool> isRunning();
    // The running tunnel's traffic, as the driver tells it (none: unknown).
    QCoro::Task<std::optional<TunnelTraffic>> traffic();

    // The configuration the driver receives. With no DNS setting and the kill
    // switch off it is `config` unchanged, byte for byte.
    //  - DNS: the pieces of `dnsServers` between commas, trimmed and joined
    //    with ", " (empty pieces kept), replace the value of the first DNS
    //    line; without one, a DNS line follows the first Address line.
    //  - Kill switch: the first AllowedIPs line becomes
    //    "AllowedIPs = 0.0.0.0/0, ::/0".
    // Keys are matched without regard to case, at the start of a line.
    static QString rewriteConfig(const QString &config, const QString &dnsServers, bool killSwitch);

private:
    std::shared_ptr<TunnelDriver> m_driver;
};

} // namespace vesk
