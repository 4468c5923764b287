#pragma once

#include "core/models/app_lifecycle_state.h"
#include "core/models/server.h"
#include "core/models/session_limit_state.h"
#include "core/models/vpn_connection_state.h"
#include "core/providers/provider.h"
#include "core/services/clock.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// Ends capped sessions when their time is up and re-opens them when the user
// chooses to go on for free. Users who see ads get the cap; everybody else
// none. A free session's cap is the one the backend granted with it, counted
// from the grant, so the client always ends it before the backend sweeps it,
// also after a restart of the app; other sessions take the account's cap, or
// 90 minutes, from the moment they connected.
//
// The cap counts whether the window is shown or not. The deadline is kept as
// a time of day and compared with the clock, never counted down: the event
// loop's timers stand still while the machine is suspended, so the timer
// only wakes the controller to look at the clock, at least once a minute,
// and showing the window looks at once. A session that ends while the window
// is hidden is told on the desktop.
//
// It holds no network logic: the connection notifier ends and re-opens
// sessions.
class SessionLimitController : public Notifier<SessionLimitState>
{
public:
    static constexpr std::chrono::minutes kDefaultCap {90};
    // The longest the timer waits before it looks at the clock again.
    static constexpr std::chrono::minutes kRecheckInterval {1};

    SessionLimitState build(Ref ref) override;

    QCoro::Task<> continueSession();
    void dismissContinue();
    void didChangeAppLifecycleState(AppLifecycleState state);

    // True while the controller itself is ending a session, so the
    // disconnect that follows is not taken for an ordinary one.
    bool ending() const { return m_ending; }

private:
    std::optional<std::chrono::milliseconds> _resolveCap() const;
    void _onConnectionStateChanged(VpnConnectionState state);
    void _startTimerIfCapped();
    void _cancelTimer();
    void _applyCap();
    void _checkDeadline();
    void _expireNow();
    QCoro::Task<> _onSessionExpired();
    void _tellTheDesktop();
    void _setCap(std::optional<std::chrono::milliseconds> cap);

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_expiry;
    // When the running session's cap started counting: the free session's
    // grant, else the moment it connected.
    std::optional<LocalTimestamp> m_countFrom;
    bool m_ending = false;
    std::optional<Server> m_serverToResume;
    bool m_built = false;
    Lifetime m_life;
};

extern const NotifierProvider<SessionLimitController> sessionLimitProvider;
// The cap minus the time connected, never below zero; absent without a cap.
extern const Provider<std::optional<std::chrono::milliseconds>> sessionRemainingProvider;
// The application's lifecycle as the window shows it; set by the desktop
// integration.
extern const StateProvider<AppLifecycleState> appLifecycleProvider;

} // namespace vesk
