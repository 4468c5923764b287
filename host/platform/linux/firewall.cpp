/*
 * Builds nftables scripts as text and hands them to the `nft` command on its standard input. The
 * helpers in the unnamed namespace return single rules or wrap a finished body into a table, and
 * the two ruleset builders join them without touching the kernel, so their result takes effect
 * only through apply(). Within a chain the order of the lines matters: the first accept or drop
 * that matches ends that chain.
 */
#include "firewall.h"

#include "command.h"

namespace vesk::host {

namespace {

// Nothing is escaped, so the name must hold no quote itself; the pattern in
// TunnelPaths::isValidInterfaceName admits none.
QByteArray quoted(const QString &interfaceName)
{
    return '"' + interfaceName.toLatin1() + '"';
}

QByteArray family(const IpAddress &address)
{
    return address.isV6() ? "ip6" : "ip";
}

// `delete table` fails on a table that is not there, which would reject the whole script on a
// first install; the empty declaration before it prevents that.
QByteArray replacing(const char *table, const QByteArray &body)
{
    const QByteArray name = QByteArray("inet ") + table;
    return "table " + name + "\ndelete table " + name + "\ntable " + name + " {\n" + body + "}\n";
}

// "DNS only to the tunnel's servers" for one family: any DNS packet of that
// family that leaves other than over loopback must go to one of them.
QByteArray dnsGuard(const QByteArray &fam, const QList<IpAddress> &servers)
{
    QByteArrayList literals;
    for (const IpAddress &server : servers) {
        if (family(server) == fam)
            literals << server.toString().toLatin1();
    }
    // An inet table sees both families, and without servers the rule has no address match to tell
    // them apart. This match keeps the IPv4 rule from dropping IPv6 DNS, and the reverse.
    const QByteArray proto = fam == "ip" ? "meta nfproto ipv4" : "meta nfproto ipv6";
    const QByteArray except
        = literals.isEmpty() ? QByteArray() : " " + fam + " daddr != { " + literals.join(", ") + " }";
    return "\t\toifname != \"lo\" " + proto + " meta l4proto { tcp, udp } th dport 53" + except + " drop\n";
}

// Flows of one protocol to (daddr/dport) or from (saddr/sport) the given
// addresses and ports: the WireGuard endpoints over UDP, the backend's API
// over TCP.
QByteArray flowRules(
    const QList<ResolvedEndpoint> &endpoints, const char *protocol, const char *address, const char *port)
{
    QByteArray rules;
    for (const ResolvedEndpoint &endpoint : endpoints) {
        rules += "\t\t" + family(endpoint.address) + ' ' + address + ' ' + endpoint.address.toString().toLatin1() + ' '
            + protocol + ' ' + port + ' ' + QByteArray::number(endpoint.port) + " accept\n";
    }
    return rules;
}

QByteArray lanRules(const char *address)
{
    return QByteArray("\t\tip ") + address + " { 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 169.254.0.0/16 } accept\n"
        + "\t\tip6 " + address + " { fe80::/10, fc00::/7 } accept\n";
}

} // namespace

QString ResolvedEndpoint::toString() const
{
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    return address.isV6() ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
                          : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

QByteArray Firewall::killSwitchRuleset(const QString &interfaceName, const QList<ResolvedEndpoint> &endpoints,
    const QList<IpAddress> &dns, const QList<ResolvedEndpoint> &api, bool lan)
{
    const QByteArray tunnel = quoted(interfaceName);
    QByteArray out = "\tchain output {\n\t\ttype filter hook output priority filter; policy drop;\n";
    out += dnsGuard("ip", dns) + dnsGuard("ip6", dns);
    out += "\t\toifname \"lo\" accept\n\t\toifname " + tunnel + " accept\n";
    out += flowRules(endpoints, "udp", "daddr", "dport");
    out += flowRules(api, "tcp", "daddr", "dport");
    if (lan)
        out += lanRules("daddr");
    // Only related traffic passes by connection state, not established, so a connection opened
    // before the table was installed is cut unless another rule lets it through.
    out += "\t\tct state related accept\n"
           "\t\tudp sport 68 udp dport 67 accept\n"
           "\t\tudp sport 546 udp dport 547 accept\n"
           "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n"
           "\t}\n";
    out += "\tchain input {\n\t\ttype filter hook input priority filter; policy drop;\n"
           "\t\tiifname \"lo\" accept\n\t\tiifname "
        + tunnel + " accept\n";
    // Replies come from the remote side, so the same endpoints are matched here by source address
    // and port.
    out += flowRules(endpoints, "udp", "saddr", "sport");
    out += flowRules(api, "tcp", "saddr", "sport");
    if (lan)
        out += lanRules("saddr");
    out += "\t\tct state related accept\n"
           "\t\tudp sport 67 udp dport 68 accept\n"
           "\t\tudp sport 547 udp dport 546 accept\n"
           "\t\ticmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } accept\n"
           "\t}\n";
    // Forwarded packets pass neither the input nor the output hook, so without this chain traffic
    // routed for containers or other hosts would escape the kill switch.
    out += "\tchain forward {\n\t\ttype filter hook forward priority filter; policy drop;\n\t}\n";
    return replacing(kKillSwitchTable, out);
}

QByteArray Firewall::routingRuleset(const QString &interfaceName, const QList<IpPrefix> &addresses)
{
    const QByteArray mark = QByteArray::number(kFwMark);
    QByteArray out = "\tchain preraw {\n\t\ttype filter hook prerouting priority raw; policy accept;\n";
    for (const IpPrefix &address : addresses) {
        // `fib saddr type != local` spares the host's own packets to its tunnel address, which
        // arrive over loopback rather than the tunnel.
        out += "\t\tiifname != " + quoted(interfaceName) + ' ' + family(address.address) + " daddr "
            + address.address.toString().toLatin1() + " fib saddr type != local drop\n";
    }
    // Outgoing UDP marked 51820 stores that mark in its connection, and replies get it back before
    // routing, so the reverse-path check looks them up as it would the encrypted packets sent out.
    out += "\t}\n"
           "\tchain premangle {\n\t\ttype filter hook prerouting priority mangle; policy accept;\n"
           "\t\tmeta l4proto udp meta mark set ct mark\n\t}\n"
           "\tchain postmangle {\n\t\ttype filter hook postrouting priority mangle; policy accept;\n"
           "\t\tmeta l4proto udp meta mark "
        + mark + " ct mark set meta mark\n\t}\n";
    return replacing(kRoutingTable, out);
}

bool Firewall::apply(const QByteArray &ruleset)
{
    return runCommand(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, ruleset).ok();
}

bool Firewall::hasTable(const char *table)
{
    // Judged by the command's success alone, so false can also mean that nft itself failed.
    return runCommand(QStringLiteral("nft"),
        {QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"), QString::fromLatin1(table)})
        .ok();
}

bool Firewall::removeTables(std::initializer_list<const char *> tables)
{
    // One script is one transaction: either all the tables go or none does.
    QByteArray script;
    for (const char *table : tables) {
        const QByteArray name = QByteArray("inet ") + table;
        script += "table " + name + "\ndelete table " + name + '\n';
    }
    return runCommand(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, script).ok();
}

} // namespace vesk::host
