#include "session_limit_controller.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/services/free_session_cache_service.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace vesk {

using Millis = std::chrono::milliseconds;

namespace {

Millis minutesOfCap(qint64 minutes)
{
    return std::chrono::minutes(std::min(minutes, CachedFreeSession::kLongestCapMinutes));
}

} // namespace

SessionLimitState SessionLimitController::build(Ref ref)
{
    // A repeated build keeps the current state and does not register the listeners a second time.
    if (m_built)
        return state();
    m_built = true;
    m_clock = ref.read(clockProvider);

    // Shared, because the listener and the queued call below both run after build has returned.
    auto delivered = std::make_shared<bool>(false);
    ref.listen(connectionStateProvider, [this, delivered](const VpnConnectionState *, const VpnConnectionState &next) {
        *delivered = true;
        _onConnectionStateChanged(next);
    });
    ref.listen(appLifecycleProvider,
        [this](const AppLifecycleState *, const AppLifecycleState &next) { didChangeAppLifecycleState(next); });

    // The current connection state, once, as soon as this cell has its
    // first value (a change arriving first makes it moot).
    std::weak_ptr<void> alive = m_life.token();
    QTimer::singleShot(0, [this, alive, delivered] {
        if (!alive.expired() && !*delivered)
            _onConnectionStateChanged(this->ref().read(connectionStateProvider));
    });
    return SessionLimitState();
}

std::optional<Millis> SessionLimitController::_resolveCap() const
{
    if (!ref().read(showAdsProvider))
        return std::nullopt;
    // A free session lasts what the backend granted it: past that the
    // backend sweeps it, whatever the client counts.
    const std::optional<qint64> &granted = ref().container().notifier(connectionStateProvider).freeSessionCapMinutes();
    if (granted && *granted >= 1)
        return minutesOfCap(*granted);
    // Otherwise the account's cap, or the default.
    const auto auth = ref().read(authStateProvider);
    std::optional<qint64> minutes;
    if (auth.hasValue())
        minutes = auth.value()->session_cap_minutes;
    if (!minutes || *minutes < 1)
        return Millis(kDefaultCap);
    return minutesOfCap(*minutes);
}

void SessionLimitController::_onConnectionStateChanged(VpnConnectionState next)
{
    if (next == VpnConnectionState::connected) {
        // The cap stays as it is here; only the offer to continue is withdrawn, since a session is
        // running again.
        if (state().awaitingContinue)
            setState(state().copyWith(std::nullopt, false, false));
        _startTimerIfCapped();
    } else if (next == VpnConnectionState::disconnected && !m_ending) {
        _cancelTimer();
    }
}

void SessionLimitController::_startTimerIfCapped()
{
    // A free session counts from its grant (after a restore, the first
    // one), so a session taken over at start keeps only what is left.
    m_countFrom = ref().container().notifier(connectionStateProvider).freeSessionStart().value_or(m_clock->now());
    _applyCap();
}

void SessionLimitController::_applyCap()
{
    const auto cap = _resolveCap();
    _setCap(cap);
    _checkDeadline();
}

void SessionLimitController::_checkDeadline()
{
    m_expiry.reset();
    if (!state().cap || !m_countFrom)
        return;
    const Millis passed = std::chrono::duration_cast<Millis>(m_clock->now().sinceEpoch() - m_countFrom->sinceEpoch());
    const Millis remaining = *state().cap - passed;
    if (remaining <= Millis::zero()) {
        _expireNow();
        return;
    }
    m_expiry = m_clock->singleShot(std::min<Millis>(remaining, kRecheckInterval), [this] { _checkDeadline(); });
}

void SessionLimitController::_expireNow()
{
    // From the event loop, not from inside the state change or the timer
    // that led here: every listener of that change hears it before the
    // session ends.
    std::weak_ptr<void> alive = m_life.token();
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            spawn(QStringLiteral("SessionLimitController: ending the session"), _onSessionExpired());
    });
}

void SessionLimitController::_cancelTimer()
{
    m_expiry.reset();
    m_countFrom.reset();
    if (state().cap)
        _setCap(std::nullopt);
}

QCoro::Task<> SessionLimitController::_onSessionExpired()
{
    m_expiry.reset();
    auto &connection = ref().container().notifier(connectionStateProvider);
    if (connection.state() != VpnConnectionState::connected)
        co_return;

    // The disconnect this causes keeps the cap on screen.
    m_ending = true;
    std::optional<Server> server;
    try {
        server = co_await m_life.guard(connection.endSessionForReconnect());
    } catch (...) {
        m_ending = false;
        throw;
    }

    m_serverToResume = server;
    m_ending = false;
    m_countFrom.reset();
    setState(state().copyWith(std::nullopt, false, true));
    // Shown, the window asks at once (the home shell's sheet); hidden, it
    // asks when it is shown again, and the desktop says so meanwhile.
    if (ref().read(appLifecycleProvider) == AppLifecycleState::paused)
        _tellTheDesktop();
}

void SessionLimitController::_tellTheDesktop()
{
    const bool blocked = ref().container().notifier(connectionStateProvider).blocked();
    DesktopNotification notice;
    notice.summary = QCoreApplication::translate("SessionLimitController", "Free session's up");
    notice.body = blocked ? QCoreApplication::translate("SessionLimitController",
                      "The kill switch keeps your internet blocked. Open Vesk VPN to continue free or "
                      "go Premium.")
                          : QCoreApplication::translate("SessionLimitController",
                              "Your traffic no longer goes through the VPN. Open Vesk VPN to continue free or "
                              "go Premium.");
    ref().read(desktopNotificationServiceProvider)->notify(notice);
}

QCoro::Task<> SessionLimitController::continueSession()
{
    // 1–2.
    if (!state().awaitingContinue)
        co_return;
    // Lowered before the first wait, so a second call meanwhile returns at the check above and
    // opens no second session.
    setState(state().copyWith(std::nullopt, false, false));

    // The recommended server, else the one of the ended session.
    std::optional<Server> server;
    try {
        server = co_await m_life.guard(ref().container().future(recommendedServerProvider));
    } catch (...) {
        // A failed lookup counts as no recommendation, which leaves the server of the ended
        // session.
        server.reset();
    }
    if (!server)
        server = m_serverToResume;
    m_serverToResume.reset();

    // A new session: its own connected state starts a fresh cap.
    if (server)
        co_await m_life.guard(ref().container().notifier(connectionStateProvider).reconnect(*server));
}

void SessionLimitController::dismissContinue()
{
    m_serverToResume.reset();
    if (state().awaitingContinue)
        setState(state().copyWith(std::nullopt, false, false));
}

void SessionLimitController::didChangeAppLifecycleState(AppLifecycleState lifecycle)
{
    // Hidden or minimised, the cap goes on counting; only the process
    // ending stops it. Shown again, the cap is resolved anew (the plan may
    // have changed meanwhile) and the deadline checked against the clock,
    // which a suspend of the machine may have carried past it.
    if (lifecycle == AppLifecycleState::resumed && !m_ending
        && ref().read(connectionStateProvider) == VpnConnectionState::connected)
        _applyCap();
}

void SessionLimitController::_setCap(std::optional<Millis> cap)
{
    // An empty first argument means "unchanged" to copyWith, so removing the cap takes the second
    // flag.
    setState(cap ? state().copyWith(cap) : state().copyWith(std::nullopt, true));
}

const NotifierProvider<SessionLimitController> sessionLimitProvider {QStringLiteral("sessionLimitProvider")};

const Provider<std::optional<Millis>> sessionRemainingProvider {
    QStringLiteral("sessionRemainingProvider"), [](Ref ref) -> std::optional<Millis> {
        const SessionLimitState limit = ref.watch(sessionLimitProvider);
        if (!limit.cap)
            return std::nullopt;
        // Until an elapsed time arrives the full cap is shown; after that, 90 minutes with 20
        // elapsed shows 70, and with 100 elapsed shows 0.
        const auto elapsed = ref.watch(connectionElapsedProvider);
        if (!elapsed.hasValue())
            return limit.cap;
        return std::max(Millis::zero(), *limit.cap - *elapsed.value());
    }};

const StateProvider<AppLifecycleState> appLifecycleProvider {
    QStringLiteral("appLifecycleProvider"), [](Ref) { return AppLifecycleState::resumed; }};

} // namespace vesk
