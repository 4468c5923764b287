#pragma once

#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/providers/provider.h"
#include "core/services/clock.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class DeviceInfoService;
class FreeSessionCacheService;
class IpService;
class TunnelService;
class VPNService;

// Owns the connection state and performs every connect and disconnect.
//
// A connect obtains a WireGuard configuration from the backend — on the
// account path by reusing or registering this device as a peer, on the free
// path as a capped free session that is persisted so a restarted app can take
// it over — has the tunnel started, and publishes what the screens show. The
// state checks at the start of each operation are the only guard against
// overlapping calls: a disconnect issued during a connect goes ahead at once,
// and the connect still settles its own final state when it ends.
//
// While connected it also watches the tunnel service: a tunnel that ends on
// its own (the service crashed, someone stopped it) settles the state on
// disconnected and tells the user.
class ConnectionNotifier : public Notifier<VpnConnectionState>
{
public:
    // How often a connected tunnel is checked for having ended on its own.
    static constexpr std::chrono::seconds kTunnelWatchInterval {2};
    // How long after a "not running" the tunnel is asked once more.
    static constexpr std::chrono::seconds kTunnelRecheckDelay {2};

    VpnConnectionState build(Ref ref) override;

    QCoro::Task<> connect(Server server);
    QCoro::Task<> disconnect();
    QCoro::Task<> toggle(Server server);
    QCoro::Task<> reconnect(Server server);
    // Ends a connected session for the free-session limit and returns its
    // server. With the kill switch on, the network stays blocked: the tunnel
    // is not removed (see _endSessionKeepingTheBlock).
    QCoro::Task<std::optional<Server>> endSessionForReconnect();
    QCoro::Task<> autoConnect();
    QCoro::Task<> restoreSessionIfNeeded();

    const std::optional<Server> &connectedServer() const { return m_connectedServer; }
    const std::optional<LocalTimestamp> &freeSessionStart() const { return m_freeSessionStart; }
    // The cap in minutes the backend granted the running free session (kept
    // from the grant across a restore); none on the account path.
    const std::optional<qint64> &freeSessionCapMinutes() const { return m_freeSessionCapMinutes; }
    // Whether a tunnel that is no longer shown as connected still holds its
    // kill switch, keeping the network blocked until a connect or an
    // explicit disconnect.
    bool killSwitchHeld() const { return m_killSwitchHeld; }

private:
    QCoro::Task<> _connect(Server server);
    QCoro::Task<QString> _accountPathConfig(const Server &server);
    QCoro::Task<QString> _freePathConfig(const Server &server);
    // True when the tunnel service is gone (or was never there).
    QCoro::Task<bool> _stopAnyTunnel();
    QCoro::Task<> _fetchPublicIp();
    QCoro::Task<> _restore();
    void _tearDownFreeSession();
    void _endSessionKeepingTheBlock();
    void _publishNetworkIp(const QString &config);
    void _clearSessionCells();
    bool _signedIn() const;
    void _setState(VpnConnectionState state);

    void _watchTunnel();
    QCoro::Task<> _checkTunnelStillRuns(quint64 connection);
    QCoro::Task<bool> _tunnelAnswersRunning();
    bool _stillConnected(quint64 connection) const;
    void _settleLostTunnel();

    template<class P, class V>
    void _set(const P &provider, V value)
    {
        ref().container().set(provider, std::move(value));
    }

    std::shared_ptr<VPNService> m_vpn;
    std::shared_ptr<TunnelService> m_tunnel;
    std::shared_ptr<IpService> m_ip;
    std::shared_ptr<DeviceInfoService> m_device;
    std::shared_ptr<FreeSessionCacheService> m_freeSessions;
    std::shared_ptr<Clock> m_clock;

    std::optional<Server> m_connectedServer;
    std::optional<QString> m_freeSessionToken;
    std::optional<LocalTimestamp> m_freeSessionStart;
    std::optional<QString> m_publicIp;
    std::optional<QString> m_networkIp;
    std::optional<qint64> m_freeSessionCapMinutes;
    bool m_deviceIdentityLoaded = false;
    bool m_built = false;

    // Counts connections that reached `connected`; a tunnel check started for
    // one connection says nothing about the next.
    quint64 m_connection = 0;
    std::unique_ptr<TimerHandle> m_tunnelWatch;
    bool m_tunnelCheckRunning = false;
    // Whether the current tunnel runs with a kill switch (the setting, or a
    // configuration that routes everything), and whether a tunnel that ended
    // on its own may have left it blocking.
    bool m_connectionKillSwitch = false;
    bool m_killSwitchHeld = false;

    Lifetime m_life;
};

extern const NotifierProvider<ConnectionNotifier> connectionStateProvider;
// The last connect failure, for the home screen; cleared when a connect starts.
extern const StateProvider<std::optional<QString>> connectionErrorProvider;
// Tells the user that the tunnel ended on its own; cleared by the next connection.
extern const StateProvider<std::optional<QString>> connectionNoticeProvider;
// The configuration as the backend gave it (before the local rewriting).
extern const StateProvider<std::optional<QString>> currentConfigProvider;
// The tunnel's own address.
extern const StateProvider<std::optional<QString>> networkIpProvider;
// The DNS servers in use.
extern const StateProvider<std::optional<QString>> dnsProvider;
// The address the internet sees through the tunnel.
extern const StateProvider<std::optional<QString>> publicIpProvider;
// When the current connection started (a free session: when it was granted).
extern const StateProvider<std::optional<LocalTimestamp>> connectionStartedAtProvider;
// Time connected, ticking every second while connected; zero otherwise.
extern const StreamProvider<std::chrono::milliseconds> connectionElapsedProvider;

} // namespace vesk
