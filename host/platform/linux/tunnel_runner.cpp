#include "tunnel_runner.h"

#include "dns_config.h"
#include "firewall.h"
#include "host_log.h"
#include "ready_signal.h"
#include "routing.h"
#include "tunnel_lock.h"
#include "wireguard_config.h"
#include "wireguard_device.h"

#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vesk::host {

namespace {

std::optional<WireGuardConfig> readConfig(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        hostLog(QStringLiteral("RunTunnelService: cannot read the configuration"));
        return std::nullopt;
    }
    try {
        return WireGuardConfig::parse(file.read(64 * 1024));
    } catch (const ConfigError &e) {
        hostLog(QStringLiteral("RunTunnelService: configuration refused: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// UAPI and the firewall take IP literals: resolve host names once, up front.
std::optional<QList<ResolvedEndpoint>> resolveEndpoints(const WireGuardConfig &config)
{
    QList<ResolvedEndpoint> resolved;
    for (const WireGuardPeer &peer : config.peers) {
        if (!peer.endpoint) {
            resolved << ResolvedEndpoint {};
            continue;
        }
        auto address = IpAddress::parse(peer.endpoint->host);
        if (!address)
            address = IpAddress::resolve(peer.endpoint->host);
        if (!address) {
            hostLog(QStringLiteral("RunTunnelService: cannot resolve the endpoint's host name"));
            return std::nullopt;
        }
        resolved << ResolvedEndpoint {*address, peer.endpoint->port};
    }
    return resolved;
}

// Signals arrive on a descriptor, so a stop asked for during set-up waits
// until set-up is done and is then handled like any other.
int blockStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_CLOEXEC);
}

// Waits for a stop signal; false when the device died first.
bool waitForStop(int signalFd, const WireGuardDevice &device)
{
    pollfd watch {signalFd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&watch, 1, 250);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return true;
        if (!device.isAlive())
            return false;
    }
}

// Everything set up so far, undone in reverse.
struct Tunnel
{
    TunnelPaths paths;
    std::unique_ptr<WireGuardDevice> device;
    std::optional<DnsConfig::Method> dns;
    bool policyRouting = false;
    bool killSwitch = false;

    void tearDown(bool deliberate)
    {
        if (dns)
            DnsConfig::revert(*dns, paths);
        if (policyRouting)
            Routing::remove();
        if (device)
            device->destroy();
        // Fail closed: only a deliberate stop opens the network again.
        if (policyRouting && killSwitch && deliberate)
            Firewall::removeTables({Firewall::kRoutingTable, Firewall::kKillSwitchTable});
        else if (policyRouting)
            Firewall::removeTable(Firewall::kRoutingTable);
        else if (killSwitch && deliberate)
            Firewall::removeTable(Firewall::kKillSwitchTable);
    }
};

} // namespace

void CleanUpTunnelLeftovers(const TunnelPaths &paths, bool includingKillSwitch)
{
    DnsConfig::restoreLeftover(paths);
    if (DnsConfig::detect() == DnsConfig::Method::Resolved)
        DnsConfig::revert(DnsConfig::Method::Resolved, paths);
    Routing::remove();
    WireGuardDevice::removeLeftover(paths);
    if (includingKillSwitch)
        Firewall::removeTables({Firewall::kRoutingTable, Firewall::kKillSwitchTable});
    else
        Firewall::removeTable(Firewall::kRoutingTable);
}

bool RunTunnelService(const QString &configPath)
{
    QElapsedTimer bringUp;
    bringUp.start();
    const int signalFd = blockStopSignals();
    Tunnel tunnel {TunnelPaths::fromEnvironment()};
    TunnelLock lock(tunnel.paths);
    bool leftovers = true;
    if (!lock.acquire(&leftovers)) {
        hostLog(QStringLiteral("RunTunnelService: another tunnel is running"));
        return false;
    }

    // 1. The configuration, checked again: this process trusts nothing.
    const auto config = readConfig(configPath);
    if (!config)
        return false;
    const auto endpoints = resolveEndpoints(*config);
    if (!endpoints)
        return false;
    const bool everything = config->routesEverything();
    const bool policy = Routing::needsPolicyRouting(*config, *endpoints);

    // 2. Leftovers of a run that did not end cleanly (a kill switch left on
    //    is replaced atomically below).
    if (leftovers)
        CleanUpTunnelLeftovers(tunnel.paths, !everything);

    // 3. The kill switch goes up before any tunnel traffic can flow.
    if (everything) {
        if (!Firewall::apply(Firewall::killSwitchRuleset(tunnel.paths.interfaceName, *endpoints, config->dns))) {
            hostLog(QStringLiteral("RunTunnelService: installing the kill switch failed"));
            return false;
        }
        tunnel.killSwitch = true;
    }

    // 4. The device, configured.
    tunnel.device = WireGuardDevice::create(tunnel.paths);
    if (!tunnel.device || !tunnel.device->configure(*config, *endpoints, policy)) {
        hostLog(QStringLiteral("RunTunnelService: setting up the WireGuard device failed"));
        tunnel.tearDown(true); // never up: nothing to fail closed for
        return false;
    }

    // 5–6. Addresses, MTU, link up, routes.
    tunnel.policyRouting = policy;
    if (policy && !Firewall::apply(Firewall::routingRuleset(tunnel.paths.interfaceName, config->addresses))) {
        hostLog(QStringLiteral("RunTunnelService: installing the routing marks failed"));
        tunnel.tearDown(true); // never up: nothing to fail closed for
        return false;
    }
    if (!Routing::apply(tunnel.paths, *config, policy)) {
        hostLog(QStringLiteral("RunTunnelService: setting addresses and routes failed"));
        tunnel.tearDown(true); // never up: nothing to fail closed for
        return false;
    }

    // 7. DNS.
    const DnsConfig::Method method = DnsConfig::detect();
    if (!DnsConfig::apply(method, tunnel.paths, config->dns, config->dnsSearch)) {
        hostLog(QStringLiteral("RunTunnelService: setting DNS failed"));
        DnsConfig::revert(method, tunnel.paths);
        tunnel.tearDown(true); // never up: nothing to fail closed for
        return false;
    }
    tunnel.dns = method;

    // 8. Up.
    lock.markRunning();
    notifyReady();
    hostLog(QStringLiteral("RunTunnelService: tunnel %1 is up after %2 ms")
                .arg(tunnel.paths.interfaceName)
                .arg(bringUp.elapsed()));
    const bool deliberate = waitForStop(signalFd, *tunnel.device);

    // 9. Down.
    if (!deliberate)
        hostLog(QStringLiteral("RunTunnelService: the tunnel device went away; keeping the kill switch"));
    tunnel.tearDown(deliberate);
    ::close(signalFd);
    return deliberate;
}

} // namespace vesk::host
