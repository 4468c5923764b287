/*
 * Turns connection and window lifecycle changes into a single expiry timer, held in m_expiry. A
 * connected state arms it through _startTimerIfCapped, a return to the window through
 * _rearmFromElapsed, and both turn to _expireNow when no time is left. _onSessionExpired then ends
 * the session and raises awaitingContinue, which continueSession or dismissContinue lowers again.
 * m_ending spans the ending, so the disconnect it causes does not clear the cap.
 * sessionRemainingProvider derives the countdown from the published cap and the elapsed time.
 */
#include "session_limit_controller.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"

#include <QTimer>

namespace vesk {

using Millis = std::chrono::milliseconds;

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

// Without ads there is no cap. Otherwise the account's minutes count, and a missing value or one
// below 1 gives the default: 30 becomes 1,800,000 ms, while 0 becomes 90 minutes.
std::optional<Millis> SessionLimitController::_resolveCap() const
{
    // 1.
    if (!ref().read(showAdsProvider))
        return std::nullopt;
    // 2.
    const auto auth = ref().read(authStateProvider);
    std::optional<qint64> minutes;
    if (auth.hasValue())
        minutes = auth.value()->session_cap_minutes;
    if (!minutes || *minutes < 1)
        return Millis(kDefaultCap);
    return Millis(std::chrono::minutes(*minutes));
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

// Drops the old timer first, so the expiry of an earlier session cannot end this one.
void SessionLimitController::_startTimerIfCapped()
{
    // 1–2.
    m_expiry.reset();
    auto &connection = ref().container().notifier(connectionStateProvider);
    const std::optional<qint64> restoredMinutes = connection.consumeRestoredCapMinutes();
    const std::optional<LocalTimestamp> grantedAt = connection.freeSessionStart();

    // 3. A fresh session: the whole cap from now.
    if (!restoredMinutes || !grantedAt) {
        const auto cap = _resolveCap();
        _setCap(cap);
        if (cap)
            _arm(*cap);
        return;
    }

    // 4. A session taken over at start: what is left of its own cap.
    if (!ref().read(showAdsProvider)) {
        _setCap(std::nullopt);
        return;
    }
    const Millis cap = std::chrono::minutes(*restoredMinutes);
    _setCap(cap);
    // With a cap of 60 minutes and a grant 45 minutes ago, 15 minutes are armed; with a grant 70
    // minutes ago the result is -10 and the session ends at once.
    const Millis remaining
        = cap - std::chrono::duration_cast<Millis>(m_clock->now().sinceEpoch() - grantedAt->sinceEpoch());
    if (remaining <= Millis::zero()) {
        _expireNow();
        return;
    }
    // 5.
    _arm(remaining);
}

void SessionLimitController::_arm(Millis remaining)
{
    m_expiry = m_clock->singleShot(remaining,
        [this] { spawn(QStringLiteral("SessionLimitController: ending the session"), _onSessionExpired()); });
}

void SessionLimitController::_expireNow()
{
    // From the event loop, not from inside the state change that led here:
    // every listener of that change hears it before the session ends.
    std::weak_ptr<void> alive = m_life.token();
    QTimer::singleShot(0, [this, alive] {
        if (!alive.expired())
            spawn(QStringLiteral("SessionLimitController: ending the session"), _onSessionExpired());
    });
}

void SessionLimitController::_cancelTimer()
{
    // Dropping the handle is how this class stops a timer. The cap is then cleared only if there
    // is one, which spares listeners a needless update.
    m_expiry.reset();
    if (state().cap)
        _setCap(std::nullopt);
}

QCoro::Task<> SessionLimitController::_onSessionExpired()
{
    // 1–2.
    m_expiry.reset();
    auto &connection = ref().container().notifier(connectionStateProvider);
    // The session may have ended between the expiry being queued and this running.
    if (connection.state() != VpnConnectionState::connected)
        co_return;

    // 3. The disconnect this causes keeps the cap on screen.
    m_ending = true;
    std::optional<Server> server;
    try {
        server = co_await m_life.guard(connection.endSessionForReconnect());
    } catch (...) {
        // Left at true, the flag would make later disconnects keep their timer and stop a
        // returning window from re-arming.
        m_ending = false;
        throw;
    }

    // 4.
    m_serverToResume = server;
    m_ending = false;
    setState(state().copyWith(std::nullopt, false, true));
}

QCoro::Task<> SessionLimitController::continueSession()
{
    // 1–2.
    if (!state().awaitingContinue)
        co_return;
    // Lowered before the first wait, so a second call meanwhile returns at the check above and
    // opens no second session.
    setState(state().copyWith(std::nullopt, false, false));

    // 3. The recommended server, else the one of the ended session.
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

    // 4. A new session: its own connected state starts a fresh cap.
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
    switch (lifecycle) {
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        _cancelTimer();
        break;
    case AppLifecycleState::resumed:
        // While a session is being ended the state can still read connected; re-arming then would
        // start a second expiry.
        if (!m_ending && ref().read(connectionStateProvider) == VpnConnectionState::connected)
            _rearmFromElapsed();
        break;
    case AppLifecycleState::inactive:
        break;
    }
}

void SessionLimitController::_rearmFromElapsed()
{
    // 1. A restored cap plays no part here.
    const auto cap = _resolveCap();
    _setCap(cap);
    if (!cap)
        return;

    // 2.
    const auto elapsed = ref().read(connectionElapsedProvider).value().value_or(Millis::zero());
    const Millis remaining = *cap - elapsed;

    // 3.
    m_expiry.reset();
    if (remaining > Millis::zero())
        _arm(remaining);
    else
        _expireNow();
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
