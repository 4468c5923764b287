#include "tunnel_runner.h"

#include "allow_list.h"
#include "config_file.h"
#include "dns_config.h"
#include "firewall.h"
#include "host_log.h"
#include "ready_signal.h"
#include "routing.h"
#include "tunnel_lock.h"
#include "wireguard_config.h"
#include "wireguard_device.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <utility>

namespace vesk::host {

namespace {

// Root's own file that nobody else may change: whoever could would choose
// the routes and DNS of every program on the machine.
std::optional<WireGuardConfig> readConfig(const QString &path)
{
    const int fd = openConfigFile(path);
    if (fd < 0) {
        hostLog(QStringLiteral("RunTunnelService: cannot open the configuration (missing, unreadable or a link)"));
        return std::nullopt;
    }
    QString error;
    const uid_t self = ::geteuid();
    const auto bytes
        = readConfigFile(fd, self, self == 0 ? QStringLiteral("root") : QStringLiteral("this user"), true, &error);
    if (!bytes) {
        hostLog(QStringLiteral("RunTunnelService: ") + error);
        return std::nullopt;
    }
    try {
        return WireGuardConfig::parse(*bytes);
    } catch (const ConfigError &e) {
        hostLog(QStringLiteral("RunTunnelService: configuration refused: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

// What the kill switch lets out besides the tunnel, from the file beside the
// configuration, checked again as the configuration is. No file: nothing.
std::optional<AllowList> readAllowList(const QString &configPath)
{
    const QString path = QFileInfo(configPath).absolutePath() + u'/' + QString::fromLatin1(AllowList::kFileName);
    if (!QFileInfo(path).isSymLink() && !QFileInfo::exists(path))
        return AllowList {};
    const int fd = openConfigFile(path);
    if (fd < 0) {
        hostLog(QStringLiteral("RunTunnelService: cannot open the allow list (unreadable or a link)"));
        return std::nullopt;
    }
    QString error;
    const uid_t self = ::geteuid();
    const auto bytes
        = readConfigFile(fd, self, self == 0 ? QStringLiteral("root") : QStringLiteral("this user"), true, &error);
    auto list = bytes ? AllowList::parse(*bytes, &error) : std::nullopt;
    if (!list)
        hostLog(QStringLiteral("RunTunnelService: ") + error);
    return list;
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
    sigaddset(&set, kHandOverSignal);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return ::signalfd(-1, &set, SFD_CLOEXEC);
}

enum class Stop { Deliberate, HandOver, DeviceDied };

// How often the device's counters are read and, when they changed,
// published: on the loop's own wake-ups, so reading them costs none. Twice a
// second keeps what the desktop sees at most half a second behind the
// device, which its liveness rule counts on.
constexpr int kPollMs = 250;
constexpr int kStatsEveryPolls = 2;

// Waits for a stop signal, publishing the tunnel's traffic meanwhile, or for
// the device to die first.
Stop waitForStop(int signalFd, const WireGuardDevice &device, TunnelLock &lock)
{
    pollfd watch {signalFd, POLLIN, 0};
    std::optional<TunnelStats> published;
    bool toldFailure = false;
    for (int polls = 0;; ++polls) {
        if (polls % kStatsEveryPolls == 0) {
            const auto stats = device.stats();
            if (stats && stats != published) {
                if (lock.publishStats(*stats)) {
                    published = stats;
                } else if (!std::exchange(toldFailure, true)) {
                    hostLog(QStringLiteral("RunTunnelService: publishing the tunnel's traffic failed"));
                }
            }
        }
        const int ready = ::poll(&watch, 1, kPollMs);
        if (ready > 0) {
            signalfd_siginfo info {};
            const ssize_t n = ::read(signalFd, &info, sizeof info);
            return n == sizeof info && static_cast<int>(info.ssi_signo) == kHandOverSignal ? Stop::HandOver
                                                                                           : Stop::Deliberate;
        }
        if (ready < 0 && errno != EINTR)
            return Stop::Deliberate;
        if (!device.isAlive())
            return Stop::DeviceDied;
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

    // True when nothing is left that the remover would have to take away.
    bool tearDown(bool deliberate)
    {
        if (dns)
            DnsConfig::revert(*dns, paths);
        if (policyRouting)
            Routing::remove();
        if (device)
            device->destroy();
        // Fail closed: only a deliberate stop opens the network again.
        bool removed = true;
        if (policyRouting && killSwitch && deliberate)
            removed = Firewall::removeTables({Firewall::kRoutingTable, Firewall::kKillSwitchTable});
        else if (policyRouting)
            removed = Firewall::removeTable(Firewall::kRoutingTable);
        else if (killSwitch && deliberate)
            removed = Firewall::removeTable(Firewall::kKillSwitchTable);
        return removed && (deliberate || !killSwitch);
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
    // Made here, not by whoever installed us: the service may be started by
    // hand, by systemd or by the direct-mode installer.
    for (const auto &[folder, mode] : {std::pair {tunnel.paths.stateDir, TunnelPaths::kStateDirMode},
             std::pair {tunnel.paths.runDir, TunnelPaths::kRunDirMode},
             std::pair {tunnel.paths.lockDir(), TunnelPaths::kLockDirMode}}) {
        if (!ensureOwnFolder(folder, mode)) {
            hostLog(QStringLiteral("RunTunnelService: %1 is not a folder of ours (a link, a file or another "
                                   "user's folder)")
                        .arg(folder));
            return false;
        }
    }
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
    const auto allowed = readAllowList(configPath);
    if (!allowed)
        return false;
    const auto endpoints = resolveEndpoints(*config);
    if (!endpoints)
        return false;
    const bool everything = config->routesEverything();
    const bool policy = Routing::needsPolicyRouting(*config, *endpoints);

    // 2. Leftovers of a run that did not end cleanly (a kill switch left on
    //    is replaced atomically below). A kill switch that a tunnel handed
    //    over to us, or kept when it died, still holds the network closed.
    const bool inheritedKillSwitch = leftovers && Firewall::hasTable(Firewall::kKillSwitchTable);
    if (leftovers) {
        CleanUpTunnelLeftovers(tunnel.paths, !everything);
        if (!everything)
            lock.leftoversCleanedUp();
    }

    // 3. The kill switch goes up before any tunnel traffic can flow.
    if (everything) {
        if (!Firewall::apply(Firewall::killSwitchRuleset(
                tunnel.paths.interfaceName, *endpoints, config->dns, allowed->api, allowed->lan))) {
            hostLog(QStringLiteral("RunTunnelService: installing the kill switch failed"));
            return false;
        }
        tunnel.killSwitch = true;
        lock.leftoversCleanedUp(); // an old kill switch, if any, was just replaced
    }

    // 4. The device, configured.
    tunnel.device = WireGuardDevice::create(tunnel.paths);
    // A start that never came up takes everything down again, the kill switch
    // too: there was no tunnel to fail closed for, unless the network was
    // closed before we came (a switch, a reconnect): then it stays closed.
    const auto giveUp = [&](const QString &why) {
        hostLog(QStringLiteral("RunTunnelService: ") + why);
        if (!tunnel.tearDown(!inheritedKillSwitch))
            lock.release(TunnelLock::End::Unclean);
        return false;
    };
    if (!tunnel.device || !tunnel.device->configure(*config, *endpoints, policy))
        return giveUp(QStringLiteral("setting up the WireGuard device failed"));

    // 5–6. Addresses, MTU, link up, routes.
    tunnel.policyRouting = policy;
    if (policy && !Firewall::apply(Firewall::routingRuleset(tunnel.paths.interfaceName, config->addresses)))
        return giveUp(QStringLiteral("installing the routing marks failed"));
    if (!Routing::apply(tunnel.paths, *config, policy))
        return giveUp(QStringLiteral("setting addresses and routes failed"));

    // 7. DNS.
    const DnsConfig::Method method = DnsConfig::detect();
    tunnel.dns = method; // a half-done change is reverted with the rest
    if (!DnsConfig::apply(method, tunnel.paths, config->dns, config->dnsSearch))
        return giveUp(QStringLiteral("setting DNS failed"));

    // 8. Up, where the desktop can see it, and then for whoever started us.
    if (!lock.markRunning())
        return giveUp(QStringLiteral("publishing the tunnel's status failed"));
    notifyReady();
    hostLog(QStringLiteral("RunTunnelService: tunnel %1 is up after %2 ms")
                .arg(tunnel.paths.interfaceName)
                .arg(bringUp.elapsed()));
    const Stop stop = waitForStop(signalFd, *tunnel.device, lock);

    // 9. Down. What stays (the kill switch after a dead device, or for the
    //    tunnel we hand over to) is marked for the remover, which takes it
    //    away however the tunnel ended, or for the next tunnel, which swaps
    //    it for its own in one transaction.
    if (stop == Stop::DeviceDied) {
        hostLog(tunnel.killSwitch
                ? QStringLiteral("RunTunnelService: the tunnel device went away; keeping the kill switch")
                : QStringLiteral("RunTunnelService: the tunnel device went away"));
    } else if (stop == Stop::HandOver) {
        hostLog(tunnel.killSwitch
                ? QStringLiteral("RunTunnelService: handing over to the next tunnel; keeping the kill switch")
                : QStringLiteral("RunTunnelService: handing over to the next tunnel"));
    }
    if (!tunnel.tearDown(stop == Stop::Deliberate))
        lock.release(TunnelLock::End::Unclean);
    ::close(signalFd);
    return stop != Stop::DeviceDied;
}

} // namespace vesk::host
