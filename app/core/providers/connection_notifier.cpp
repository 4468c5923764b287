#include "connection_notifier.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_error_text.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/device_info_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/ip_service.h"
#include "core/services/tunnel_service.h"
#include "core/services/vpn_service.h"
#include "wireguard_config.h"

#include <QDebug>
#include <QTimer>

namespace vesk {

namespace {

using Millis = std::chrono::milliseconds;

QCoro::Task<> sleepFor(std::shared_ptr<Clock> clock, Clock::Duration delay)
{
    co_await clock->sleep(delay);
}

void logFailure(const QString &prefix, const std::exception_ptr &error)
{
    qDebug().noquote() << prefix + describeError(error);
}

// "after the current update": the cell graph is never changed from inside
// the change that caused it.
void afterCurrentUpdate(Ref ref, std::function<void(ProviderContainer &)> fn)
{
    std::weak_ptr<void> alive = ref.container().node(connectionStateProvider).lifeToken();
    ProviderContainer *container = &ref.container();
    QTimer::singleShot(0, [alive, container, fn = std::move(fn)] {
        if (!alive.expired())
            fn(*container);
    });
}

// Whether a tunnel started from `config` runs with a kill switch: the
// executable installs one whenever a peer's AllowedIPs route everything (a
// prefix of length 0), whether the setting asked for it or the backend's
// configuration did. Read by the executable's own parser, so a
// configuration it would refuse counts as starting no tunnel at all.
bool routesEverything(const QString &config)
{
    try {
        return WireGuardConfig::parse(config.toUtf8()).routesEverything();
    } catch (const ConfigError &) {
        return false;
    }
}

} // namespace

VpnConnectionState ConnectionNotifier::build(Ref ref)
{
    m_vpn = ref.watch(vpnServiceProvider);
    m_tunnel = ref.watch(tunnelServiceProvider);
    m_ip = ref.watch(ipServiceProvider);
    m_device = ref.watch(deviceInfoServiceProvider);
    m_freeSessions = ref.watch(freeSessionCacheProvider);
    m_clock = ref.read(clockProvider);
    // A service cell computed again changes the tools, never the truth about
    // a tunnel that is up.
    if (m_built)
        return state();
    m_built = true;
    return VpnConnectionState::disconnected;
}

// ----- connect -----

QCoro::Task<> ConnectionNotifier::connect(Server server)
{
    // 1. Also while a disconnect runs: it would settle on "disconnected"
    // under a connect still going on.
    if (state() != VpnConnectionState::disconnected)
        co_return;
    // 2.
    _setState(VpnConnectionState::connecting);
    _set(connectionErrorProvider, std::optional<QString>());
    try {
        co_await m_life.guard(_connect(server));
    } catch (...) {
        // 16. Nothing else is undone, except after a declined prompt: that is
        // the user's "no", so the connect leaves nothing behind, least of
        // all a granted session for the next start to restore.
        const auto error = std::current_exception();
        logFailure(QStringLiteral("Connection failed: "), error);
        if (ConnectionErrorText::isCancelled(error)) {
            _tearDownFreeSession();
            _clearSessionCells();
        }
        _set(connectionErrorProvider, std::optional<QString>(ConnectionErrorText::of(error)));
        _setState(VpnConnectionState::disconnected);
    }
}

QCoro::Task<> ConnectionNotifier::_connect(Server server)
{
    // 3. One snapshot of the settings for the whole attempt.
    const AppSettings settings = ref().read(settingsProvider);

    // 4. Stop any tunnel; a declined or failed stop does not stop the connect.
    co_await m_life.guard(_stopAnyTunnel());

    // 5.
    m_freeSessionToken.reset();

    // 6.
    if (!m_deviceIdentityLoaded) {
        co_await m_life.guard(m_device->initialize());
        m_deviceIdentityLoaded = true;
    }

    // 7. Signed in only when the auth cell holds a signed-in value.
    QString config;
    if (_signedIn())
        config = co_await m_life.guard(_accountPathConfig(server));
    else
        config = co_await m_life.guard(_freePathConfig(server));

    // 8–9.
    _set(currentConfigProvider, std::optional<QString>(config));
    _publishNetworkIp(config);

    // 10.
    co_await m_life.guard(m_tunnel->connect(config, settings.dnsServers, settings.killSwitch));

    // 11.
    std::optional<QString> dns = settings.dnsServers;
    if (settings.dnsServers.isEmpty())
        dns = IpService::parseDnsFromConfig(config);
    _set(dnsProvider, dns);

    // 12–14.
    m_connectedServer = server;
    m_connectionKillSwitch
        = routesEverything(TunnelService::rewriteConfig(config, settings.dnsServers, settings.killSwitch));
    spawn(QStringLiteral("SettingsNotifier: saving the last server"),
        ref().container().notifier(settingsProvider).setLastServerId(server.id));
    _setState(VpnConnectionState::connected);

    // 15.
    spawn(QStringLiteral("ConnectionNotifier: public IP"), _fetchPublicIp());
}

QCoro::Task<QString> ConnectionNotifier::_accountPathConfig(const Server &server)
{
    // 1–2. This device's active peer on the server, when it has one.
    const QList<Peer> peers = co_await m_life.guard(m_vpn->getPeers());
    std::optional<Peer> chosen;
    for (const Peer &peer : peers) {
        if (peer.server && peer.server->id == server.id && peer.is_active) {
            chosen = peer;
            break;
        }
    }

    // 3. Otherwise register it.
    if (!chosen) {
        chosen = co_await m_life.guard(
            m_vpn->createPeer(m_device->getFullDeviceName(), m_device->deviceType(), server.id));
        ref().invalidate(peersProvider);
    }

    // 4.
    const QString config = co_await m_life.guard(m_vpn->getWireGuardConfig(chosen->id));

    // 5.
    m_freeSessionToken.reset();
    m_freeSessionStart.reset();
    m_freeSessionCapMinutes.reset();
    co_return config;
}

QCoro::Task<QString> ConnectionNotifier::_freePathConfig(const Server &server)
{
    // 1.
    const QString deviceId = m_device->deviceId().value_or(QStringLiteral("unknown-device"));
    // The machine id is readable by every local user; the key is ours alone.
    const QString deviceKey = ref().read(deviceKeyServiceProvider)->key();
    const FreeConnectResult granted = co_await m_life.guard(
        m_vpn->connectFree(deviceId, m_device->getFullDeviceName(), m_device->deviceType(), server.id, deviceKey));

    // 2. The cap counts from here: the backend's own count started a little
    // earlier, which its grace before the sweep covers.
    m_freeSessionToken = granted.session_token;
    m_freeSessionStart = m_clock->now();
    m_freeSessionCapMinutes = granted.session_cap_minutes;

    // 3. A failed write only costs the restore after a restart.
    try {
        m_freeSessions->write(
            granted.session_cap_minutes, granted.config, server, granted.session_token, *m_freeSessionStart);
    } catch (...) {
        logFailure(QStringLiteral("FreeSessionCacheService: write failed: "), std::current_exception());
    }
    co_return granted.config;
}

QCoro::Task<bool> ConnectionNotifier::_stopAnyTunnel()
{
    try {
        co_await m_life.guard(m_tunnel->disconnect());
    } catch (...) {
        // Nothing was running, or the user declined: either way go on.
        co_return false;
    }
    m_killSwitchHeld = false;
    co_return true;
}

// ----- disconnect -----

QCoro::Task<> ConnectionNotifier::disconnect()
{
    // 1. A tunnel that ended on its own may have left its kill switch
    // blocking the network; disconnecting is how the user lifts it.
    if (state() == VpnConnectionState::disconnected && m_killSwitchHeld) {
        _setState(VpnConnectionState::disconnecting);
        co_await m_life.guard(_stopAnyTunnel());
        _setState(VpnConnectionState::disconnected);
        co_return;
    }
    if (state() == VpnConnectionState::disconnecting || state() == VpnConnectionState::disconnected)
        co_return;

    // 2–3.
    _setState(VpnConnectionState::disconnecting);
    bool stopped = true;
    try {
        co_await m_life.guard(m_tunnel->disconnect());
    } catch (...) {
        // 7. A failed stop is never shown to the user.
        logFailure(QStringLiteral("Disconnect failed: "), std::current_exception());
        stopped = false;
    }
    if (stopped)
        m_killSwitchHeld = false;

    // 4.
    _tearDownFreeSession();

    // 5. After a failed stop the server of the connection is still named.
    if (stopped)
        m_connectedServer.reset();
    _clearSessionCells();

    // 6.
    _setState(VpnConnectionState::disconnected);
}

void ConnectionNotifier::_tearDownFreeSession()
{
    try {
        m_freeSessions->clear();
    } catch (...) {
    }
    if (!m_freeSessionToken)
        return;
    const QString token = *std::exchange(m_freeSessionToken, std::nullopt);
    // Released once, never retried; the backend's lease runs out anyway.
    spawn(QStringLiteral("VPNService: releasing the free session"), m_vpn->freeDisconnect(token));
}

void ConnectionNotifier::_clearSessionCells()
{
    m_freeSessionStart.reset();
    m_freeSessionCapMinutes.reset();
    m_publicIp.reset();
    m_networkIp.reset();
    _set(publicIpProvider, std::optional<QString>());
    _set(networkIpProvider, std::optional<QString>());
    _set(dnsProvider, std::optional<QString>());
    _set(currentConfigProvider, std::optional<QString>());
}

// ----- toggle, reconnect, ending a capped session -----

QCoro::Task<> ConnectionNotifier::toggle(Server server)
{
    if (state() == VpnConnectionState::connected)
        co_await m_life.guard(disconnect());
    else if (state() == VpnConnectionState::disconnected)
        co_await m_life.guard(connect(std::move(server)));
}

QCoro::Task<> ConnectionNotifier::reconnect(Server server)
{
    if (state() == VpnConnectionState::disconnected)
        co_await m_life.guard(connect(std::move(server)));
}

QCoro::Task<std::optional<Server>> ConnectionNotifier::endSessionForReconnect()
{
    if (state() != VpnConnectionState::connected)
        co_return std::nullopt;
    const std::optional<Server> server = m_connectedServer;
    // The end of a session is not the user's choice: with the kill switch on
    // the network stays closed until they connect again or disconnect.
    if (ref().read(settingsProvider).killSwitch && m_connectionKillSwitch) {
        _endSessionKeepingTheBlock();
        co_return server;
    }
    co_await m_life.guard(disconnect());
    co_return server;
}

// The executable can only remove a tunnel together with its kill-switch
// table, and removing it opens the network. So the tunnel is left in place
// on a session released at the backend: its table keeps everything but the
// tunnel blocked, and the server no longer forwards what the tunnel sends.
// The next connect, an explicit disconnect, a sign-out or Quit removes it.
void ConnectionNotifier::_endSessionKeepingTheBlock()
{
    qDebug().noquote() << QStringLiteral("ConnectionNotifier: the free session ended; the kill switch stays");
    m_killSwitchHeld = true;
    _tearDownFreeSession();
    m_connectedServer.reset();
    _clearSessionCells();
    _setState(VpnConnectionState::disconnected);
    _set(connectionNoticeProvider,
        std::optional<QString>(QStringLiteral("Your free session has ended. The kill switch keeps your internet "
                                              "blocked until you connect again or disconnect.")));
}

// ----- public IP -----

QCoro::Task<> ConnectionNotifier::_fetchPublicIp()
{
    try {
        m_publicIp = co_await m_life.guard(m_ip->getPublicIp());
        _set(publicIpProvider, m_publicIp);
    } catch (...) {
        logFailure(QStringLiteral("Failed to fetch public IP: "), std::current_exception());
    }
}

void ConnectionNotifier::_publishNetworkIp(const QString &config)
{
    m_networkIp = IpService::parseNetworkIpFromConfig(config);
    _set(networkIpProvider, m_networkIp);
}

// ----- restore and auto-connect -----

QCoro::Task<> ConnectionNotifier::restoreSessionIfNeeded()
{
    // 1.
    if (state() != VpnConnectionState::disconnected)
        co_return;
    try {
        co_await m_life.guard(_restore());
    } catch (...) {
        // A restore never reaches the user; the state has settled already.
        logFailure(QStringLiteral("Restore failed: "), std::current_exception());
    }
}

QCoro::Task<> ConnectionNotifier::_restore()
{
    // 2.
    const std::optional<CachedFreeSession> session = m_freeSessions->read();
    if (!session)
        co_return;

    // 3. Over, or nothing to start: forget it and make sure no tunnel is left.
    if (session->isExpired(m_clock->now()) || !session->config) {
        co_await m_life.guard(_stopAnyTunnel());
        try {
            m_freeSessions->clear();
        } catch (...) {
        }
        co_return;
    }

    // 4.
    _setState(VpnConnectionState::connecting);
    const AppSettings settings = ref().read(settingsProvider);
    bool started = true;
    try {
        co_await m_life.guard(m_tunnel->connect(*session->config, settings.dnsServers, settings.killSwitch));
    } catch (...) {
        started = false;
    }

    // 5. No error text: a restore never reaches the user.
    if (!started) {
        co_await m_life.guard(_stopAnyTunnel());
        try {
            m_freeSessions->clear();
        } catch (...) {
        }
        _setState(VpnConnectionState::disconnected);
        co_return;
    }

    // 6. Take the session over; the stored token is trusted until released.
    m_freeSessionToken = session->session_token;
    m_connectedServer = session->server;
    m_freeSessionStart = session->started_at;
    m_freeSessionCapMinutes = session->cap_minutes;
    m_connectionKillSwitch
        = routesEverything(TunnelService::rewriteConfig(*session->config, settings.dnsServers, settings.killSwitch));
    _set(currentConfigProvider, std::optional<QString>(*session->config));
    _publishNetworkIp(*session->config);
    _set(selectedServerProvider, std::optional<Server>(session->server));
    _setState(VpnConnectionState::connected);
    spawn(QStringLiteral("ConnectionNotifier: public IP"), _fetchPublicIp());
}

QCoro::Task<> ConnectionNotifier::autoConnect()
{
    try {
        // 1.
        const AppSettings settings = ref().read(settingsProvider);
        if (!settings.autoConnect || !settings.lastServerId)
            co_return;

        // 2.
        const QList<Server> servers = co_await m_life.guard(ref().container().future(serversProvider));
        if (servers.isEmpty())
            co_return;

        // 3.
        Server target = servers.first();
        for (const Server &server : servers) {
            if (server.id == *settings.lastServerId) {
                target = server;
                break;
            }
        }

        // 4.
        co_await m_life.guard(connect(target));
    } catch (...) {
        // 5.
        logFailure(QStringLiteral("Auto-connect failed: "), std::current_exception());
    }
}

// ----- the tunnel ending on its own -----

void ConnectionNotifier::_watchTunnel()
{
    const quint64 connection = m_connection;
    m_tunnelWatch = m_clock->periodic(kTunnelWatchInterval, [this, connection] {
        if (!m_tunnelCheckRunning)
            spawn(QStringLiteral("ConnectionNotifier: tunnel check"), _checkTunnelStillRuns(connection));
    });
}

QCoro::Task<> ConnectionNotifier::_checkTunnelStillRuns(quint64 connection)
{
    m_tunnelCheckRunning = true;
    bool running = co_await m_life.guard(_tunnelAnswersRunning());
    // A service restarting (systemd's Restart=on-failure) is briefly not
    // running: only a second "no" a moment later counts.
    if (!running && _stillConnected(connection)) {
        co_await m_life.guard(sleepFor(m_clock, kTunnelRecheckDelay));
        running = co_await m_life.guard(_tunnelAnswersRunning());
    }
    m_tunnelCheckRunning = false;
    if (!running && _stillConnected(connection))
        _settleLostTunnel();
}

QCoro::Task<bool> ConnectionNotifier::_tunnelAnswersRunning()
{
    try {
        co_return co_await m_life.guard(m_tunnel->isRunning());
    } catch (...) {
        // Unknown is not "ended": only a clear answer moves the state.
        co_return true;
    }
}

bool ConnectionNotifier::_stillConnected(quint64 connection) const
{
    return state() == VpnConnectionState::connected && connection == m_connection;
}

void ConnectionNotifier::_settleLostTunnel()
{
    qDebug().noquote() << QStringLiteral("ConnectionNotifier: the tunnel ended on its own");
    m_killSwitchHeld = m_connectionKillSwitch;
    _tearDownFreeSession();
    m_connectedServer.reset();
    _clearSessionCells();
    _setState(VpnConnectionState::disconnected);
    _set(connectionNoticeProvider,
        std::optional<QString>(m_killSwitchHeld
                ? QStringLiteral("The VPN tunnel stopped unexpectedly. The kill switch keeps your internet "
                                 "blocked until you connect again or disconnect.")
                : QStringLiteral("The VPN tunnel stopped unexpectedly. Your traffic no longer goes through "
                                 "the VPN.")));
}

// ----- state -----

bool ConnectionNotifier::_signedIn() const
{
    const auto auth = ref().read(authStateProvider);
    return auth.hasData() && auth.value()->is_authenticated;
}

void ConnectionNotifier::_setState(VpnConnectionState next)
{
    if (next == VpnConnectionState::connected) {
        ++m_connection;
        _set(connectionNoticeProvider, std::optional<QString>());
        _watchTunnel();
    } else {
        m_tunnelWatch.reset();
    }
    setState(next);
}

const NotifierProvider<ConnectionNotifier> connectionStateProvider {QStringLiteral("connectionStateProvider")};

const StateProvider<std::optional<QString>> connectionErrorProvider {
    QStringLiteral("connectionErrorProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> connectionNoticeProvider {
    QStringLiteral("connectionNoticeProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> currentConfigProvider {
    QStringLiteral("currentConfigProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> networkIpProvider {
    QStringLiteral("networkIpProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> dnsProvider {
    QStringLiteral("dnsProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<QString>> publicIpProvider {
    QStringLiteral("publicIpProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<LocalTimestamp>> connectionStartedAtProvider {
    QStringLiteral("connectionStartedAtProvider"), [](Ref) { return std::optional<LocalTimestamp>(); }};

const StreamProvider<Millis> connectionElapsedProvider {
    QStringLiteral("connectionElapsedProvider"), [](Ref ref, StreamSink<Millis> sink) {
        const VpnConnectionState state = ref.watch(connectionStateProvider);
        const auto clock = ref.read(clockProvider);
        std::optional<LocalTimestamp> start;
        if (state == VpnConnectionState::connected)
            start = ref.notifier(connectionStateProvider).freeSessionStart().value_or(clock->now());

        afterCurrentUpdate(ref, [start](ProviderContainer &container) {
            if (container.read(connectionStartedAtProvider) != start)
                container.set(connectionStartedAtProvider, start);
        });

        if (!start) {
            sink.add(Millis::zero());
            return;
        }
        const auto elapsed = [clock, start] {
            return std::chrono::duration_cast<Millis>(clock->now().sinceEpoch() - start->sinceEpoch());
        };
        sink.add(elapsed());
        std::shared_ptr<TimerHandle> ticks
            = clock->periodic(std::chrono::seconds(1), [sink, elapsed] { sink.add(elapsed()); });
        ref.onDispose([ticks]() mutable { ticks.reset(); });
    }};

} // namespace vesk
