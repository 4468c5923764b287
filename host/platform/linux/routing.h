#pragma once

#include "firewall.h"
#include "tunnel_paths.h"
#include "wireguard_config.h"

namespace vesk::host {

// Addresses, MTU and routes of the tunnel device. A configuration whose
// routes would also catch the tunnel's own encrypted packets (a default route,
// or a prefix holding an endpoint, such as 0.0.0.0/1 + 128.0.0.0/1) gets
// policy routing as wg-quick does it: the routes in table 51820, the device
// marks its packets 51820, rules "not fwmark 51820" and "suppress_prefixlength
// 0" per family. Otherwise one route per allowed prefix in the main table.
class Routing
{
public:
    static constexpr int kTable = 51820;
    static constexpr int kDefaultMtu = 1420;

    static bool needsPolicyRouting(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints);
    static bool apply(const TunnelPaths &paths, const WireGuardConfig &config, bool policy);
    // Removes our rules and table routes (harmless when there are none).
    static void remove();

    // The `ip -batch` scripts (exposed for tests).
    static QByteArray deviceScript(const TunnelPaths &paths, const WireGuardConfig &config, bool policy);
    // The same for either family; `ip -4` or `ip -6` picks it.
    static QByteArray policyScript();
};

} // namespace vesk::host
