#pragma once

#include "ip_address.h"
#include "tunnel_paths.h"

#include <QList>
#include <QStringList>

namespace vesk::host {

// Points the system's DNS at the tunnel's servers and back: through
// systemd-resolved when it runs, else resolvconf, else by replacing
// /etc/resolv.conf with a backup kept under the state folder (restored at
// tear-down, or at the next start if a crash left it).
class DnsConfig
{
public:
    enum class Method { Resolved, Resolvconf, File };

    // VESKVPN_DNS_METHOD (resolved, resolvconf, file) overrides detection.
    static Method detect();

    static bool apply(
        Method method, const TunnelPaths &paths, const QList<IpAddress> &servers, const QStringList &searchDomains);
    static void revert(Method method, const TunnelPaths &paths);
    // Restores a resolv.conf backup left by a run that did not end cleanly.
    static void restoreLeftover(const TunnelPaths &paths);

    static QString resolvConfPath();
};

} // namespace vesk::host
