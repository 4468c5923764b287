#pragma once

#include "wireguard_config.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vesk::host {

// A peer's endpoint resolved to an IP literal.
struct ResolvedEndpoint
{
    IpAddress address;
    quint16 port = 0;
    QString toString() const;
};

// The nftables tables of the tunnel. Each is replaced atomically by one
// `nft -f` run (create if missing, delete, then the full table), so a broken
// ruleset leaves the old one in place. Only validated literals go in.
class Firewall
{
public:
    static constexpr auto kKillSwitchTable = "veskvpn_killswitch";
    static constexpr auto kRoutingTable = "veskvpn_routing";
    static constexpr int kFwMark = 51820;

    // Drops every packet that does not use the tunnel: allows loopback, the
    // tunnel interface (by name, so it can be installed before the device
    // exists), the endpoints' UDP flows, related ICMP, DHCP and IPv6
    // neighbour discovery; DNS leaves only towards the tunnel's servers.
    // Also TCP to and from the backend's `api` addresses and ports, and with
    // `lan` the local networks (RFC 1918, link-local, fe80::/10, fc00::/7):
    // they stay reachable while the table holds the network closed without
    // a tunnel. DNS stays guarded for them too.
    static QByteArray killSwitchRuleset(const QString &interfaceName, const QList<ResolvedEndpoint> &endpoints,
        const QList<IpAddress> &dns, const QList<ResolvedEndpoint> &api = {}, bool lan = false);
    // The marks that keep strict reverse-path filtering working under policy
    // routing, and the guard against packets spoofing the tunnel's address.
    static QByteArray routingRuleset(const QString &interfaceName, const QList<IpPrefix> &addresses);

    static bool apply(const QByteArray &ruleset);
    static bool hasTable(const char *table);
    // Deletes tables of ours if they are there, in one nft run.
    static bool removeTables(std::initializer_list<const char *> tables);
    static bool removeTable(const char *table) { return removeTables({table}); }
};

} // namespace vesk::host
