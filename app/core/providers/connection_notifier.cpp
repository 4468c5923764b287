#include "connection_notifier.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_error_text.h"
#include "core/providers/service_providers.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/device_info_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/ip_service.h"
#include "core/services/sleep_watch_service.h"
#include "core/services/tunnel_service.h"
#include "core/services/vpn_service.h"
#include "wireguard_config.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace vesk {

namespace {

using Millis = std::chrono::milliseconds;

// Takes the clock by value so the coroutine frame owns a share of it while suspended. The
// notifier's own pointer may be replaced by a rebuild during the wait.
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
    // The token expires with the connection state cell. It is tested before the raw container
    // pointer is used, since nothing else here shows that the container still exists when the
    // timer fires.
    std::weak_ptr<void> alive = ref.container().node(connectionStateProvider).lifeToken();
    ProviderContainer *container = &ref.container();
    // A zero timeout fires from the event loop, so the running update has returned to its caller
    // first.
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

ConnectionNotifier::~ConnectionNotifier()
{
    QObject::disconnect(m_resumed);
}

VpnConnectionState ConnectionNotifier::build(Ref ref)
{
    m_vpn = ref.watch(vpnServiceProvider);
    m_tunnel = ref.watch(tunnelServiceProvider);
    m_ip = ref.watch(ipServiceProvider);
    m_device = ref.watch(deviceInfoServiceProvider);
    m_freeSessions = ref.watch(freeSessionCacheProvider);
    m_clock = ref.read(clockProvider);
    m_liveness = std::make_unique<TunnelLivenessMonitor>(m_tunnel, m_clock);
    if (!m_sleepWatch) {
        m_sleepWatch = ref.read(sleepWatchServiceProvider);
        m_resumed = QObject::connect(
            m_sleepWatch.get(), &SleepWatchService::resumed, m_sleepWatch.get(), [this] { _checkAfterResume(); });
    }
    // A service cell computed again changes the tools, never the truth about
    // a tunnel that is up.
    if (m_built) {
        if (state() == VpnConnectionState::connected)
            _watchLiveness();
        return state();
    }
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
    const quint64 intent = ++m_intent;
    // A tunnel of ours still holding the network is replaced by the host in
    // one call; removing it first would open the network in between.
    const bool removeFirst = !m_tunnelHeld && !blocked();
    // 2.
    _setState(VpnConnectionState::connecting);
    _set(connectionErrorProvider, std::optional<QString>());
    try {
        co_await m_life.guard(_connect(server, intent, removeFirst));
    } catch (...) {
        const auto error = std::current_exception();
        logFailure(QStringLiteral("Connection failed: "), error);
        if (_superseded(intent))
            co_return;
        // 16. The grant the failed attempt got is released by _connect. A
        // declined prompt is the user's "no": nothing is left behind.
        if (ConnectionErrorText::isCancelled(error))
            _clearSessionCells();
        _set(connectionErrorProvider, std::optional<QString>(ConnectionErrorText::of(error)));
        // With a tunnel of ours still holding the network, it stays blocked
        // and says why; a declined prompt leaves the block it found.
        if (m_tunnelHeld && !ConnectionErrorText::isCancelled(error)) {
            _block(ConnectionBlock::Reason::connectFailed,
                QCoreApplication::translate("ConnectionNotifier", "Couldn't connect: %1")
                    .arg(ConnectionErrorText::of(error)));
        }
        _setState(VpnConnectionState::disconnected);
    }
    _runPendingSwitch();
}

QCoro::Task<> ConnectionNotifier::_connect(Server server, quint64 intent, bool removeFirst)
{
    // 3. One snapshot of the settings for the whole attempt.
    const AppSettings settings = ref().read(settingsProvider);

    // 4. Stop any tunnel; a declined or failed stop does not stop the connect.
    if (removeFirst)
        co_await m_life.guard(_stopAnyTunnel());

    // 5–9.
    const Prepared prepared = co_await m_life.guard(_prepare(server));
    if (_superseded(intent)) {
        _releaseGrant(prepared);
        co_return;
    }
    _set(currentConfigProvider, std::optional<QString>(prepared.config));
    _publishNetworkIp(prepared.config);

    // 10.
    try {
        co_await m_life.guard(
            m_tunnel->connect(prepared.config, settings.dnsServers, settings.killSwitch, settings.lanAccess));
    } catch (...) {
        _releaseGrant(prepared);
        throw;
    }
    if (_superseded(intent)) {
        co_await m_life.guard(_undoSupersededConnect(prepared));
        co_return;
    }

    // 11–15.
    _takeOver(server, prepared, settings.dnsServers, settings.killSwitch);
}

QCoro::Task<ConnectionNotifier::Prepared> ConnectionNotifier::_prepare(const Server &server)
{
    // 6.
    if (!m_deviceIdentityLoaded) {
        co_await m_life.guard(m_device->initialize());
        m_deviceIdentityLoaded = true;
    }
    // 7. Signed in only when the auth cell holds a signed-in value.
    // (Awaited into locals first: GCC 12 mishandles a co_await inside the
    // initialiser of a returned aggregate.)
    if (_signedIn()) {
        Prepared prepared;
        prepared.config = co_await m_life.guard(_accountPathConfig(server));
        co_return prepared;
    }
    Prepared prepared = co_await m_life.guard(_freePathConfig(server));
    co_return prepared;
}

// The new tunnel is up: it becomes the connection, and the free session it
// replaces (if any) is released only now.
void ConnectionNotifier::_takeOver(
    const Server &server, const Prepared &prepared, const QString &dnsSetting, bool killSwitch)
{
    if (m_freeSessionToken && m_freeSessionToken != prepared.token)
        spawn(QStringLiteral("VPNService: releasing the free session"), m_vpn->freeDisconnect(*m_freeSessionToken));
    m_freeSessionToken = prepared.token;
    m_freeSessionStart = prepared.grantedAt;
    m_freeSessionCapMinutes = prepared.capMinutes;
    if (!prepared.token) {
        // The account path keeps no free session for a restart to restore.
        try {
            m_freeSessions->clear();
        } catch (...) {
        }
    }
    _set(currentConfigProvider, std::optional<QString>(prepared.config));
    _publishNetworkIp(prepared.config);

    // 11.
    std::optional<QString> dns = dnsSetting;
    if (dnsSetting.isEmpty())
        dns = IpService::parseDnsFromConfig(prepared.config);
    _set(dnsProvider, dns);

    // 12–14.
    m_connectedServer = server;
    m_connectionKillSwitch = routesEverything(TunnelService::rewriteConfig(prepared.config, dnsSetting, killSwitch));
    m_tunnelHeld = false;
    _unblock();
    spawn(QStringLiteral("SettingsNotifier: saving the last server"),
        ref().container().notifier(settingsProvider).setLastServerId(server.id));
    _setState(VpnConnectionState::connected);

    // 15.
    spawn(QStringLiteral("ConnectionNotifier: public IP"), _fetchPublicIp());
}

// A grant whose tunnel never ran is handed back at once, and forgotten.
void ConnectionNotifier::_releaseGrant(const Prepared &prepared)
{
    if (!prepared.token)
        return;
    try {
        const std::optional<CachedFreeSession> cached = m_freeSessions->read();
        if (cached && cached->session_token == *prepared.token)
            m_freeSessions->clear();
    } catch (...) {
    }
    spawn(QStringLiteral("VPNService: releasing the free session"), m_vpn->freeDisconnect(*prepared.token));
}

// A disconnect came while the tunnel was being started: it wins, so the
// tunnel this attempt started goes again, unless something newer runs.
QCoro::Task<> ConnectionNotifier::_undoSupersededConnect(const Prepared &prepared)
{
    _releaseGrant(prepared);
    if (state() != VpnConnectionState::disconnected)
        co_return;
    co_await m_life.guard(_stopAnyTunnel());
    if (state() == VpnConnectionState::disconnected)
        _clearSessionCells();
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
    co_return co_await m_life.guard(m_vpn->getWireGuardConfig(chosen->id));
}

QCoro::Task<ConnectionNotifier::Prepared> ConnectionNotifier::_freePathConfig(const Server &server)
{
    // 1.
    const QString deviceId = m_device->deviceId().value_or(QStringLiteral("unknown-device"));
    // The machine id is readable by every local user; the key is ours alone.
    const QString deviceKey = ref().read(deviceKeyServiceProvider)->key();
    const FreeConnectResult granted = co_await m_life.guard(
        m_vpn->connectFree(deviceId, m_device->getFullDeviceName(), m_device->deviceType(), server.id, deviceKey));

    // 2. The cap counts from here: the backend's own count started a little
    // earlier, which its grace before the sweep covers.
    const LocalTimestamp grantedAt = m_clock->now();

    // 3. Written before the tunnel starts, so a crash while it starts still
    // finds it. A failed write only costs the restore after a restart.
    try {
        m_freeSessions->write(granted.session_cap_minutes, granted.config, server, granted.session_token, grantedAt);
    } catch (...) {
        logFailure(QStringLiteral("FreeSessionCacheService: write failed: "), std::current_exception());
    }
    co_return Prepared {granted.config, granted.session_token, grantedAt, granted.session_cap_minutes};
}

QCoro::Task<bool> ConnectionNotifier::_stopAnyTunnel()
{
    try {
        co_await m_life.guard(m_tunnel->disconnect());
    } catch (...) {
        // Nothing was running, or the user declined: either way go on.
        co_return false;
    }
    m_tunnelHeld = false;
    co_return true;
}

// ----- switching -----

QCoro::Task<> ConnectionNotifier::switchTo(Server server)
{
    switch (state()) {
    case VpnConnectionState::disconnected:
        co_await m_life.guard(connect(std::move(server)));
        co_return;
    case VpnConnectionState::connecting:
        // The latest choice wins once the attempt under way settles.
        m_pendingSwitch = std::move(server);
        co_return;
    case VpnConnectionState::disconnecting:
        co_return;
    case VpnConnectionState::connected:
        break;
    }
    if (m_connectedServer && m_connectedServer->id == server.id)
        co_return;
    const quint64 intent = ++m_intent;
    _setState(VpnConnectionState::connecting);
    _set(connectionErrorProvider, std::optional<QString>());
    co_await m_life.guard(_switch(std::move(server), intent));
    _runPendingSwitch();
}

QCoro::Task<> ConnectionNotifier::_switch(Server server, quint64 intent)
{
    const AppSettings settings = ref().read(settingsProvider);
    // The old session's record, to put back if the switch fails.
    std::optional<CachedFreeSession> oldRecord;
    try {
        oldRecord = m_freeSessions->read();
    } catch (...) {
    }

    // The old tunnel carries traffic all the while.
    Prepared prepared;
    try {
        prepared = co_await m_life.guard(_prepare(server));
    } catch (...) {
        const auto error = std::current_exception();
        logFailure(QStringLiteral("Switch failed: "), error);
        if (_superseded(intent))
            co_return;
        _restoreCachedSession(oldRecord);
        _set(connectionErrorProvider, std::optional<QString>(ConnectionErrorText::of(error)));
        _setState(VpnConnectionState::connected);
        co_return;
    }
    if (_superseded(intent)) {
        _releaseGrant(prepared);
        _restoreCachedSession(oldRecord);
        co_return;
    }

    // One elevated call replaces the tunnel and its kill-switch table.
    std::exception_ptr swapError;
    try {
        co_await m_life.guard(
            m_tunnel->connect(prepared.config, settings.dnsServers, settings.killSwitch, settings.lanAccess));
    } catch (...) {
        swapError = std::current_exception();
    }
    if (!swapError) {
        if (_superseded(intent)) {
            co_await m_life.guard(_undoSupersededConnect(prepared));
            co_return;
        }
        _takeOver(server, prepared, settings.dnsServers, settings.killSwitch);
        co_return;
    }

    logFailure(QStringLiteral("Switch failed: "), swapError);
    _releaseGrant(prepared);
    _restoreCachedSession(oldRecord);
    if (_superseded(intent))
        co_return;
    _set(connectionErrorProvider, std::optional<QString>(ConnectionErrorText::of(swapError)));
    // The host replaces the tunnel only once the new one runs: a refused
    // swap (a declined prompt too) normally leaves the old one in place.
    if (co_await m_life.guard(_tunnelAnswersRunning())) {
        if (!_superseded(intent))
            _setState(VpnConnectionState::connected);
        co_return;
    }
    if (_superseded(intent))
        co_return;
    // Nothing runs any more: the old connection is over.
    _tearDownFreeSession();
    m_connectedServer.reset();
    _clearSessionCells();
    if (m_connectionKillSwitch) {
        m_tunnelHeld = true;
        _block(ConnectionBlock::Reason::connectFailed,
            QCoreApplication::translate("ConnectionNotifier", "Couldn't connect: %1")
                .arg(ConnectionErrorText::of(swapError)));
    }
    _setState(VpnConnectionState::disconnected);
}

void ConnectionNotifier::_restoreCachedSession(const std::optional<CachedFreeSession> &session)
{
    try {
        if (!session) {
            if (!m_freeSessionToken)
                m_freeSessions->clear();
            return;
        }
        const std::optional<CachedFreeSession> now = m_freeSessions->read();
        if (now && now->session_token == session->session_token)
            return;
        m_freeSessions->write(session->cap_minutes, session->config.value_or(QString()), session->server,
            session->session_token, session->started_at);
    } catch (...) {
        logFailure(QStringLiteral("FreeSessionCacheService: write failed: "), std::current_exception());
    }
}

void ConnectionNotifier::_runPendingSwitch()
{
    if (!m_pendingSwitch)
        return;
    Server next = *std::exchange(m_pendingSwitch, std::nullopt);
    if (state() == VpnConnectionState::connected && m_connectedServer && m_connectedServer->id == next.id)
        return;
    spawn(QStringLiteral("ConnectionNotifier: switch"), switchTo(std::move(next)));
}

// ----- disconnect -----

QCoro::Task<> ConnectionNotifier::disconnect()
{
    // 1. Whatever is under way settles nothing after this.
    ++m_intent;
    m_pendingSwitch.reset();
    // A tunnel that ended on its own may have left its kill switch
    // blocking the network; disconnecting is how the user lifts it.
    if (state() == VpnConnectionState::disconnected && (m_tunnelHeld || blocked())) {
        _setState(VpnConnectionState::disconnecting);
        // A declined or failed stop leaves the table, and so the block.
        if (co_await m_life.guard(_stopAnyTunnel()))
            _unblock();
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
    if (stopped) {
        m_tunnelHeld = false;
        _unblock();
    }

    // 4.
    _tearDownFreeSession();

    // 5. After a failed stop the server of the connection is still named.
    if (stopped)
        m_connectedServer.reset();
    _clearSessionCells();

    // 6.
    _setState(VpnConnectionState::disconnected);
}

QCoro::Task<> ConnectionNotifier::signOut()
{
    co_await m_life.guard(disconnect());
}

// Ends the free session in the cache first and at the backend second. The cache is cleared even
// without a token, and a failure to clear it does not keep the token from being released.
void ConnectionNotifier::_tearDownFreeSession()
{
    try {
        m_freeSessions->clear();
    } catch (...) {
    }
    if (!m_freeSessionToken)
        return;
    // Taking the token out of the member means a second teardown finds none and cannot release the
    // same session twice.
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
    // While connecting or disconnecting neither branch applies, so a press during a transition
    // does nothing.
    if (state() == VpnConnectionState::connected)
        co_await m_life.guard(disconnect());
    else if (state() == VpnConnectionState::disconnected)
        co_await m_life.guard(connect(std::move(server)));
}

QCoro::Task<> ConnectionNotifier::reconnect(Server server)
{
    // Does not replace a running connection: the caller has to end it first, for example with
    // endSessionForReconnect, which returns the server to pass here.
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
    // Removing the tunnel would open it, so the tunnel stays in place on a
    // session released at the backend: its table blocks everything but the
    // tunnel, and the server no longer forwards what the tunnel sends.
    if (ref().read(settingsProvider).killSwitch && m_connectionKillSwitch) {
        qDebug().noquote() << QStringLiteral("ConnectionNotifier: the free session ended; the kill switch stays");
        ++m_intent;
        m_tunnelHeld = true;
        _tearDownFreeSession();
        m_connectedServer.reset();
        _clearSessionCells();
        _block(ConnectionBlock::Reason::sessionEnded,
            QCoreApplication::translate("ConnectionNotifier", "The free session ended"));
        _setState(VpnConnectionState::disconnected);
        co_return server;
    }
    co_await m_life.guard(disconnect());
    co_return server;
}

// ----- blocked -----

bool ConnectionNotifier::blocked() const
{
    return ref().read(connectionBlockProvider).has_value();
}

void ConnectionNotifier::_block(ConnectionBlock::Reason reason, const QString &text)
{
    _set(connectionBlockProvider, std::optional<ConnectionBlock>(ConnectionBlock {reason, text}));
}

void ConnectionNotifier::_unblock()
{
    if (blocked())
        _set(connectionBlockProvider, std::optional<ConnectionBlock>());
}

// ----- public IP -----

QCoro::Task<> ConnectionNotifier::_fetchPublicIp()
{
    try {
        m_publicIp = co_await m_life.guard(m_ip->getPublicIp());
        _set(publicIpProvider, m_publicIp);
    } catch (...) {
        // The lookup is for display only, so a failure is logged and the connection stays up.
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
    const quint64 intent = ++m_intent;
    // Whether a tunnel of ours runs now (after a crash, or brought back at
    // boot by its enabled unit). Unknown counts as not running.
    bool running = false;
    try {
        running = co_await m_life.guard(m_tunnel->isRunning());
    } catch (...) {
        running = false;
    }
    if (_superseded(intent) || state() != VpnConnectionState::disconnected)
        co_return;

    // 2.
    const std::optional<CachedFreeSession> session = m_freeSessions->read();
    const bool usable = session && !session->isExpired(m_clock->now()) && session->config;
    const AppSettings settings = ref().read(settingsProvider);

    if (!usable) {
        if (session) {
            try {
                m_freeSessions->clear();
            } catch (...) {
            }
        }
        if (running) {
            co_await m_life.guard(_adoptAccountTunnel());
            co_return;
        }
        // 3. Over, or nothing to start: make sure no table is left.
        if (session)
            co_await m_life.guard(_stopAnyTunnel());
        co_return;
    }

    // 4. A running tunnel is the session's own: adopted as it runs, since
    // installing it again would take it down in between.
    if (!running) {
        _setState(VpnConnectionState::connecting);
        bool started = true;
        try {
            co_await m_life.guard(
                m_tunnel->connect(*session->config, settings.dnsServers, settings.killSwitch, settings.lanAccess));
        } catch (...) {
            started = false;
        }
        if (_superseded(intent))
            co_return;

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

// A tunnel runs that no free session accounts for: it is the signed-in
// account's when this device has an active peer on the last server used.
// Otherwise it stays as it is, shown as blocked, until the user connects or
// disconnects.
QCoro::Task<> ConnectionNotifier::_adoptAccountTunnel()
{
    const quint64 intent = m_intent;
    const AppSettings settings = ref().read(settingsProvider);
    std::optional<Server> server;
    try {
        co_await m_life.guard(ref().container().future(authStateProvider));
        if (_signedIn() && settings.lastServerId) {
            const QList<Peer> peers = co_await m_life.guard(m_vpn->getPeers());
            bool hasPeer = false;
            for (const Peer &peer : peers)
                hasPeer = hasPeer || (peer.server && peer.server->id == *settings.lastServerId && peer.is_active);
            if (hasPeer) {
                const QList<Server> servers = co_await m_life.guard(ref().container().future(serversProvider));
                for (const Server &known : servers) {
                    if (known.id == *settings.lastServerId)
                        server = known;
                }
            }
        }
    } catch (...) {
        logFailure(
            QStringLiteral("ConnectionNotifier: accounting for the running tunnel failed: "), std::current_exception());
        server.reset();
    }
    if (_superseded(intent) || state() != VpnConnectionState::disconnected)
        co_return;

    if (server) {
        m_connectedServer = server;
        // The configuration is not known here; the setting says whether the
        // tunnel was started with a kill switch.
        m_connectionKillSwitch = settings.killSwitch;
        _set(selectedServerProvider, server);
        _setState(VpnConnectionState::connected);
        spawn(QStringLiteral("ConnectionNotifier: public IP"), _fetchPublicIp());
        co_return;
    }
    qDebug().noquote() << QStringLiteral("ConnectionNotifier: a tunnel runs that no session accounts for");
    m_tunnelHeld = true;
    m_connectionKillSwitch = true;
    _block(ConnectionBlock::Reason::tunnelAtStart,
        QCoreApplication::translate("ConnectionNotifier", "A VPN tunnel from an earlier run is still up"));
}

QCoro::Task<> ConnectionNotifier::autoConnect()
{
    try {
        // 1.
        const AppSettings settings = ref().read(settingsProvider);
        // Needs both the setting and a remembered server, so a user who has never connected is not
        // connected automatically.
        if (!settings.autoConnect || !settings.lastServerId)
            co_return;

        // 2.
        const QList<Server> servers = co_await m_life.guard(ref().container().future(serversProvider));
        if (servers.isEmpty())
            co_return;

        // 3.
        Server target = servers.first();
        // Falls back to the first server when the remembered one is no longer listed. With servers
        // A, B and C, a remembered B gives B, and a remembered D gives A.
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
        m_liveness->checkNow();
        if (!m_tunnelCheckRunning)
            spawn(QStringLiteral("ConnectionNotifier: tunnel check"), _checkTunnelStillRuns(connection));
    });
}

// A tunnel that sends and hears nothing back goes the way of one whose
// service ended; the reading of one connection says nothing of the next.
void ConnectionNotifier::_watchLiveness()
{
    const quint64 connection = m_connection;
    // Read on the service watch's own ticks: one wake-up for both.
    static_assert(kTunnelWatchInterval == TunnelLivenessWatch::kSampleInterval);
    m_liveness->start(
        [this, connection](TunnelLivenessWatch::Reason) {
            if (_stillConnected(connection))
                _onTunnelLost(QStringLiteral("the tunnel gets no answer"));
        },
        false);
}

// After a suspend the tunnel's peer may long have forgotten us: look at once
// rather than at the next tick.
void ConnectionNotifier::_checkAfterResume()
{
    if (state() != VpnConnectionState::connected)
        return;
    m_liveness->checkNow();
    if (!m_tunnelCheckRunning)
        spawn(QStringLiteral("ConnectionNotifier: tunnel check"), _checkTunnelStillRuns(m_connection));
}

// A "no" at second 0 leads to another question at about second 2. If that answer is "yes", nothing
// changes; if it is "no" again, the tunnel counts as lost.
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
    // Tested again because the user may have acted during the waits. A check started for
    // connection 3 is dropped if a disconnect and a new connect have made it 4 meanwhile.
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
    _onTunnelLost(QStringLiteral("the tunnel ended on its own"));
}

// Every way of noticing that the tunnel no longer carries traffic ends here.
void ConnectionNotifier::_onTunnelLost(const QString &why)
{
    qDebug().noquote() << QStringLiteral("ConnectionNotifier: ") + why;
    if (m_connectionKillSwitch && m_connectedServer) {
        // The kill switch keeps the network closed: try the same server again
        // before saying it is blocked.
        const quint64 intent = ++m_intent;
        m_tunnelHeld = true;
        _setState(VpnConnectionState::connecting);
        spawn(QStringLiteral("ConnectionNotifier: reconnect"), _reconnectAfterLoss(*m_connectedServer, intent));
        return;
    }
    m_tunnelHeld = m_connectionKillSwitch;
    _tearDownFreeSession();
    m_connectedServer.reset();
    _clearSessionCells();
    _setState(VpnConnectionState::disconnected);
    _set(connectionNoticeProvider,
        std::optional<QString>(m_tunnelHeld
                ? QCoreApplication::translate("ConnectionNotifier",
                    "The VPN tunnel stopped unexpectedly. The kill switch keeps your internet blocked until you "
                    "connect again or disconnect.")
                : QCoreApplication::translate("ConnectionNotifier",
                    "The VPN tunnel stopped unexpectedly. Your traffic no longer goes through the VPN.")));
    if (m_tunnelHeld) {
        _block(ConnectionBlock::Reason::connectionLost,
            QCoreApplication::translate("ConnectionNotifier", "The connection to the server was lost"));
    }
}

QCoro::Task<> ConnectionNotifier::_reconnectAfterLoss(Server server, quint64 intent)
{
    std::exception_ptr lastError;
    for (const auto delay : kReconnectDelays) {
        co_await m_life.guard(sleepFor(m_clock, delay));
        if (_superseded(intent))
            co_return;
        try {
            co_await m_life.guard(_connect(server, intent, false));
            if (!_superseded(intent))
                _runPendingSwitch();
            co_return;
        } catch (...) {
            lastError = std::current_exception();
            logFailure(QStringLiteral("Reconnect failed: "), lastError);
        }
        if (_superseded(intent))
            co_return;
    }
    // None came back: the network stays blocked, and says why.
    _tearDownFreeSession();
    m_connectedServer.reset();
    _clearSessionCells();
    _set(connectionErrorProvider, std::optional<QString>(ConnectionErrorText::of(lastError)));
    _block(ConnectionBlock::Reason::connectionLost,
        QCoreApplication::translate("ConnectionNotifier", "The connection to the server was lost"));
    _setState(VpnConnectionState::disconnected);
    _runPendingSwitch();
}

// ----- state -----

bool ConnectionNotifier::_signedIn() const
{
    const auto auth = ref().read(authStateProvider);
    // Auth that is still loading or has failed holds no data and counts as signed out, which leads
    // to the free path.
    return auth.hasData() && auth.value()->is_authenticated;
}

void ConnectionNotifier::_setState(VpnConnectionState next)
{
    if (next == VpnConnectionState::connected) {
        ++m_connection;
        _set(connectionNoticeProvider, std::optional<QString>());
        _watchTunnel();
        _watchLiveness();
    } else {
        m_tunnelWatch.reset();
        m_liveness->stop();
    }
    setState(next);
}

const NotifierProvider<ConnectionNotifier> connectionStateProvider {QStringLiteral("connectionStateProvider")};

const StateProvider<std::optional<QString>> connectionErrorProvider {
    QStringLiteral("connectionErrorProvider"), [](Ref) { return std::optional<QString>(); }};
const StateProvider<std::optional<ConnectionBlock>> connectionBlockProvider {
    QStringLiteral("connectionBlockProvider"), [](Ref) { return std::optional<ConnectionBlock>(); }};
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
// Set by connectionElapsedProvider below and not by the notifier itself.
const StateProvider<std::optional<LocalTimestamp>> connectionStartedAtProvider {
    QStringLiteral("connectionStartedAtProvider"), [](Ref) { return std::optional<LocalTimestamp>(); }};

const StreamProvider<Millis> connectionElapsedProvider {
    QStringLiteral("connectionElapsedProvider"), [](Ref ref, StreamSink<Millis> sink) {
        const VpnConnectionState state = ref.watch(connectionStateProvider);
        const AppLifecycleState lifecycle = ref.watch(appLifecycleProvider);
        const auto clock = ref.read(clockProvider);
        std::optional<LocalTimestamp> start;
        if (state == VpnConnectionState::connected) {
            // Built again while connected (the window shown again): the
            // connection started when it was first published, not now.
            start = ref.notifier(connectionStateProvider).freeSessionStart();
            if (!start)
                start = ref.read(connectionStartedAtProvider);
            if (!start)
                start = clock->now();
        }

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
        // Nobody reads a clock that nobody sees: with the window hidden the
        // stream holds still, and it is built again, up to date, when the
        // window shows.
        if (lifecycle == AppLifecycleState::paused || lifecycle == AppLifecycleState::detached)
            return;
        std::shared_ptr<TimerHandle> ticks
            = clock->periodic(std::chrono::seconds(1), [sink, elapsed] { sink.add(elapsed()); });
        ref.onDispose([ticks]() mutable { ticks.reset(); });
    }};

} // namespace vesk
