/*
 * Turns a configuration into `ip -batch` scripts and runs them. apply() loads addresses, link
 * settings and routes first, then, under policy routing, adds the rules for each family the
 * allowed prefixes use. The caller gets the policy flag from needsPolicyRouting() and installs the
 * firewall's routing marks before apply(). A false return can leave part of the set-up in place,
 * which remove() and destroying the device take away.
 */
#include "routing.h"

#include "command.h"
#include "firewall.h"

#include <QFile>
#include <QSet>

namespace vesk::host {

namespace {

bool hasPrefixOfFamily(const WireGuardConfig &config, bool v6)
{
    for (const WireGuardPeer &peer : config.peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            if (prefix.isV6() == v6)
                return true;
        }
    }
    return false;
}

// The final "-" makes `ip` read the script from standard input. Without -force it stops at the
// first failing line; with it the remaining lines still run.
bool runBatch(const char *familyOption, const QByteArray &script, bool force = false)
{
    QStringList arguments;
    if (familyOption)
        arguments << QString::fromLatin1(familyOption);
    if (force)
        arguments << QStringLiteral("-force");
    arguments << QStringLiteral("-batch") << QStringLiteral("-");
    return runCommand(QStringLiteral("ip"), arguments, script).ok();
}

} // namespace

bool Routing::needsPolicyRouting(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints)
{
    for (const WireGuardPeer &peer : config.peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            if (prefix.isDefaultRoute())
                return true;
            // Tests every endpoint against every peer's prefixes, because a route catches packets
            // whichever peer they are for. A peer without an endpoint has a null address here.
            for (const ResolvedEndpoint &endpoint : endpoints) {
                if (!endpoint.address.isNull() && endpoint.address.isInSubnet(prefix.address, prefix.length))
                    return true;
            }
        }
    }
    return false;
}

QByteArray Routing::deviceScript(const TunnelPaths &paths, const WireGuardConfig &config, bool policy)
{
    const QByteArray device = paths.interfaceName.toLatin1();
    const QByteArray table = QByteArray::number(kTable);
    QByteArray script;
    for (const IpPrefix &address : config.addresses)
        script += "address add " + address.toString().toLatin1() + " dev " + device + '\n';
    script += "link set dev " + device + " mtu " + QByteArray::number(config.mtu.value_or(kDefaultMtu)) + " up\n";
    QSet<QString> routed;
    for (const WireGuardPeer &peer : config.peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            const QString network = prefix.masked().toString();
            if (routed.contains(network))
                continue;
            routed.insert(network);
            script += "route add " + network.toLatin1() + " dev " + device + (policy ? " table " + table : QByteArray())
                + '\n';
        }
    }
    return script;
}

QByteArray Routing::policyScript()
{
    const QByteArray mark = QByteArray::number(Firewall::kFwMark);
    // Without a stated priority the kernel puts a new rule ahead of the earlier ones, so the
    // second is consulted first: main answers with any route but a default one, and what is left
    // goes to the tunnel's table unless marked.
    return "rule add not fwmark " + mark + " table " + QByteArray::number(kTable) + '\n'
        + "rule add table main suppress_prefixlength 0\n";
}

bool Routing::apply(const TunnelPaths &paths, const WireGuardConfig &config, bool policy)
{
    if (!runBatch(nullptr, deviceScript(paths, config, policy)))
        return false;
    if (!policy)
        return true;
    // Replies to marked packets must pass strict reverse-path filtering.
    QFile sysctl(QStringLiteral("/proc/sys/net/ipv4/conf/all/src_valid_mark"));
    if (sysctl.open(QIODevice::WriteOnly))
        sysctl.write("1\n");
    if (hasPrefixOfFamily(config, false) && !runBatch("-4", policyScript()))
        return false;
    if (hasPrefixOfFamily(config, true) && !runBatch("-6", policyScript()))
        return false;
    return true;
}

void Routing::remove()
{
    const QByteArray table = QByteArray::number(kTable);
    const QByteArray mark = QByteArray::number(Firewall::kFwMark);
    // Each rule may have been added once per start; delete until none is left.
    QByteArray script;
    // Four rounds per family; -force carries on past deletes that find nothing.
    for (int i = 0; i < 4; ++i) {
        script += "rule del not fwmark " + mark + " table " + table + '\n';
        script += "rule del table main suppress_prefixlength 0\n";
    }
    script += "route flush table " + table + '\n';
    runBatch("-4", script, true);
    runBatch("-6", script, true);
}

} // namespace vesk::host
