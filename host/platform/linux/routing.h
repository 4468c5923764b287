#pragma once

#include "tunnel_paths.h"
#include "wireguard_config.h"

namespace vesk::host {

// Addresses, MTU and routes of the tunnel device. A configuration that
// routes everything gets policy routing as wg-quick does it (default route in
// table 51820, "not fwmark 51820" and "suppress_prefixlength 0" rules, per
// family); otherwise one route per allowed prefix.
class Routing
{
public:
    static constexpr int kTable = 51820;
    static constexpr int kDefaultMtu = 1420;

    static bool apply(const TunnelPaths &paths, const WireGuardConfig &config);
    // Removes our rules and table routes (harmless when there are none).
    static void remove();

    // The `ip -batch` scripts (exposed for tests).
    static QByteArray deviceScript(const TunnelPaths &paths, const WireGuardConfig &config);
    // The same for either family; `ip -4` or `ip -6` picks it.
    static QByteArray policyScript();
};

} // namespace vesk::host
