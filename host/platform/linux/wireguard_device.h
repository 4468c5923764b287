#pragma once

#include "firewall.h"
#include "tunnel_paths.h"
#include "tunnel_stats.h"
#include "wireguard_config.h"

#include <QProcess>

#include <memory>
#include <optional>

namespace vesk::host {

// The tunnel's network device: kernel WireGuard when the kernel has it, else
// wireguard-go (our child; it ends with us). Configured through the
// cross-platform userspace API or `wg setconf`.
class WireGuardDevice
{
public:
    ~WireGuardDevice();

    // Creates the device; null when neither kind can be made.
    static std::unique_ptr<WireGuardDevice> create(const TunnelPaths &paths);
    // Removes a device of this name left by an earlier run.
    static void removeLeftover(const TunnelPaths &paths);
    // Whether a device of this name exists in our network namespace and is up.
    static bool isUp(const QString &interfaceName);

    // Keys, port, mark and peers; a failed configuration is not rolled back
    // (the caller tears the device down).
    bool configure(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark);
    bool isAlive() const;
    // The device's counters and latest handshake, summed over its peers;
    // none when the device does not answer, or answers something else.
    std::optional<TunnelStats> stats() const;
    void destroy();

    // The UAPI "set" request for a configuration (exposed for tests).
    static QByteArray uapiRequest(
        const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark);

    // Readers of a UAPI "get" reply and of `wg show <if> dump` (exposed for
    // tests).
    static std::optional<TunnelStats> parseUapiStats(const QByteArray &reply);
    static std::optional<TunnelStats> parseDumpStats(const QByteArray &dump);

private:
    explicit WireGuardDevice(TunnelPaths paths) : m_paths(std::move(paths)) { }
    bool configureKernel(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark);
    bool configureUserspace(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark);

    TunnelPaths m_paths;
    std::unique_ptr<QProcess> m_userspace;
};

} // namespace vesk::host
