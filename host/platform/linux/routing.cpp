#include "routing.h"

#include "command.h"
#include "firewall.h"

#include <QFile>
#include <QSet>

namespace vesk::host {

namespace {

bool hasDefaultRoute(const WireGuardConfig &config, bool v6)
{
    for (const WireGuardPeer &peer : config.peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            if (prefix.isDefaultRoute() && prefix.isV6() == v6)
                return true;
        }
    }
    return false;
}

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

QByteArray Routing::deviceScript(const TunnelPaths &paths, const WireGuardConfig &config)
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
            script += "route add " + network.toLatin1() + " dev " + device
                + (prefix.isDefaultRoute() ? " table " + table : QByteArray()) + '\n';
        }
    }
    return script;
}

QByteArray Routing::policyScript()
{
    const QByteArray mark = QByteArray::number(Firewall::kFwMark);
    return "rule add not fwmark " + mark + " table " + QByteArray::number(kTable) + '\n'
        + "rule add table main suppress_prefixlength 0\n";
}

bool Routing::apply(const TunnelPaths &paths, const WireGuardConfig &config)
{
    if (!runBatch(nullptr, deviceScript(paths, config)))
        return false;
    const bool v4 = hasDefaultRoute(config, false);
    const bool v6 = hasDefaultRoute(config, true);
    if (v4 || v6) {
        // Replies to marked packets must pass strict reverse-path filtering.
        QFile sysctl(QStringLiteral("/proc/sys/net/ipv4/conf/all/src_valid_mark"));
        if (sysctl.open(QIODevice::WriteOnly))
            sysctl.write("1\n");
    }
    if (v4 && !runBatch("-4", policyScript()))
        return false;
    if (v6 && !runBatch("-6", policyScript()))
        return false;
    return true;
}

void Routing::remove()
{
    const QByteArray table = QByteArray::number(kTable);
    const QByteArray mark = QByteArray::number(Firewall::kFwMark);
    // Each rule may have been added once per start; delete until none is left.
    QByteArray script;
    for (int i = 0; i < 4; ++i) {
        script += "rule del not fwmark " + mark + " table " + table + '\n';
        script += "rule del table main suppress_prefixlength 0\n";
    }
    script += "route flush table " + table + '\n';
    runBatch("-4", script, true);
    runBatch("-6", script, true);
}

} // namespace vesk::host
