#pragma once

#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/providers/provider.h"
#include "core/services/clock.h"
#include "core/services/task_lifetime.h"
#include "core/services/tunnel_liveness_monitor.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class DeviceInfoService;
struct CachedFreeSession;
class FreeSessionCacheService;
class IpService;
class SleepWatchService;
class TunnelService;
class VPNService;

// Why the network is closed while no tunnel is shown as connected: the kill
// switch is on, no live tunnel exists, and the user did not choose that.
struct ConnectionBlock
{
    enum class Reason {
        // The free session reached its cap.
        sessionEnded,
        // The tunnel ended on its own and the reconnects did not bring it back.
        connectionLost,
        // A connect from the blocked state failed.
        connectFailed,
        // A tunnel of ours was running at start that no session accounts for.
        tunnelAtStart,
    };
    Reason reason = Reason::connectionLost;
    // What the screens say, translated.
    QString text;

    bool operator==(const ConnectionBlock &) const = default;
};

// Owns the connection state and performs every connect and disconnect.
//
// A connect obtains a WireGuard configuration from the backend — on the
// account path by reusing or registering this device as a peer, on the free
// path as a capped free session that is persisted so a restarted app can take
// it over — has the tunnel started, and publishes what the screens show.
//
// It is the one entry point of the connect flow: connect, switchTo,
// disconnect, signOut and the adoption at start. Overlapping requests: a
// disconnect always wins (a connect that ends after it takes its own tunnel
// down again and settles nothing); a switch asked during a connect is
// remembered and runs once that connect settles, so the latest choice wins;
// a session end is only acted on while connected, so one arriving during a
// switch is left to the switch, which replaces the session anyway.
//
// A switch makes before it breaks: the new configuration is fetched while the
// old tunnel carries traffic, the host replaces the tunnel in one call, and
// the old free session is released once the new tunnel is up. A switch that
// fails while the old tunnel still runs goes back to it and says why.
//
// While connected it also watches the tunnel service. A tunnel that ends on
// its own is reconnected to the same server (a few tries, backing off) when
// its kill switch blocks the network, and leaves the network blocked with its
// reason when none succeeds; without a kill switch it settles on
// disconnected and tells the user.
class ConnectionNotifier : public Notifier<VpnConnectionState>
{
public:
    // How often a connected tunnel is checked for having ended on its own.
    static constexpr std::chrono::seconds kTunnelWatchInterval {2};
    // How long after a "not running" the tunnel is asked once more.
    static constexpr std::chrono::seconds kTunnelRecheckDelay {2};
    // The waits before each automatic reconnect of a lost tunnel.
    static constexpr std::array<std::chrono::seconds, 3> kReconnectDelays {
        std::chrono::seconds(1), std::chrono::seconds(3), std::chrono::seconds(9)};

    ~ConnectionNotifier() override;
    VpnConnectionState build(Ref ref) override;

    // From disconnected or blocked. From blocked the tunnel of ours still
    // holding the network is replaced, never removed first; a failure keeps
    // the network blocked with the failure as the reason.
    QCoro::Task<> connect(Server server);
    // Connected: make before break to `server`. Disconnected or blocked: a
    // connect. Connecting: runs once the connect under way settles.
    QCoro::Task<> switchTo(Server server);
    // Always wins: also during a connect, a switch or a reconnect. It is how
    // the user lifts a block.
    QCoro::Task<> disconnect();
    // Signing out lifts everything, as an explicit disconnect does.
    QCoro::Task<> signOut();
    QCoro::Task<> toggle(Server server);
    QCoro::Task<> reconnect(Server server);
    // Ends a connected session for the free-session limit and returns its
    // server. With the kill switch on, the network stays blocked with the
    // session's end as the reason: the tunnel is not removed.
    QCoro::Task<std::optional<Server>> endSessionForReconnect();
    QCoro::Task<> autoConnect();
    // The truth at start: a running tunnel that the persisted free session or
    // the signed-in account accounts for is adopted as it runs; one that
    // nothing accounts for is shown as blocked, never taken down silently.
    QCoro::Task<> restoreSessionIfNeeded();

    const std::optional<Server> &connectedServer() const { return m_connectedServer; }
    const std::optional<LocalTimestamp> &freeSessionStart() const { return m_freeSessionStart; }
    // The cap in minutes the backend granted the running free session (kept
    // from the grant across a restore); none on the account path.
    const std::optional<qint64> &freeSessionCapMinutes() const { return m_freeSessionCapMinutes; }
    // Whether the network is blocked (connectionBlockProvider holds a value).
    bool blocked() const;

private:
    // A configuration fetched for a connection, not yet in use.
    struct Prepared
    {
        QString config;
        // The free path's grant.
        std::optional<QString> token;
        std::optional<LocalTimestamp> grantedAt;
        std::optional<qint64> capMinutes;
    };

    QCoro::Task<> _connect(Server server, quint64 intent, bool removeFirst);
    QCoro::Task<> _switch(Server server, quint64 intent);
    QCoro::Task<Prepared> _prepare(const Server &server);
    void _takeOver(const Server &server, const Prepared &prepared, const QString &dnsSetting, bool killSwitch);
    void _releaseGrant(const Prepared &prepared);
    void _restoreCachedSession(const std::optional<CachedFreeSession> &session);
    void _runPendingSwitch();
    bool _superseded(quint64 intent) const { return intent != m_intent; }
    QCoro::Task<> _undoSupersededConnect(const Prepared &prepared);
    QCoro::Task<QString> _accountPathConfig(const Server &server);
    QCoro::Task<Prepared> _freePathConfig(const Server &server);
    QCoro::Task<> _adoptAccountTunnel();
    void _onTunnelLost(const QString &why);
    QCoro::Task<> _reconnectAfterLoss(Server server, quint64 intent);
    void _block(ConnectionBlock::Reason reason, const QString &text);
    void _unblock();
    // True when the tunnel service is gone (or was never there).
    QCoro::Task<bool> _stopAnyTunnel();
    QCoro::Task<> _fetchPublicIp();
    QCoro::Task<> _restore();
    void _tearDownFreeSession();
    void _publishNetworkIp(const QString &config);
    void _clearSessionCells();
    bool _signedIn() const;
    void _setState(VpnConnectionState state);

    void _watchTunnel();
    void _watchLiveness();
    void _checkAfterResume();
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
    // Reads the tunnel's traffic while connected: a tunnel that sends and
    // hears nothing back is lost as surely as one whose service ended.
    std::unique_ptr<TunnelLivenessMonitor> m_liveness;
    std::shared_ptr<SleepWatchService> m_sleepWatch;
    QMetaObject::Connection m_resumed;
    bool m_tunnelCheckRunning = false;
    // Whether the current tunnel runs with a kill switch (the setting, or a
    // configuration that routes everything), and whether a tunnel of ours (or
    // its table) is still in place while none is shown as connected.
    bool m_connectionKillSwitch = false;
    bool m_tunnelHeld = false;

    // Counts the user's requests (and the automatic reconnects); an attempt
    // whose request is no longer the latest settles nothing.
    quint64 m_intent = 0;
    // A switch asked for while a connect was under way.
    std::optional<Server> m_pendingSwitch;

    Lifetime m_life;
};

extern const NotifierProvider<ConnectionNotifier> connectionStateProvider;
// The last connect failure, for the home screen; cleared when a connect starts.
extern const StateProvider<std::optional<QString>> connectionErrorProvider;
// Set while the network is blocked, with why; cleared by a connection or by
// an explicit disconnect.
extern const StateProvider<std::optional<ConnectionBlock>> connectionBlockProvider;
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
