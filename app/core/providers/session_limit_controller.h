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

// Ends capped free sessions when their time is up and re-opens them when the
// user chooses to go on for free. Users who see ads get the cap; everybody
// else none. The cap counts from the grant of the free session, so it holds
// across a restart of the app, and it is re-armed from the real elapsed
// connection time when the window comes back.
//
// It holds no network logic: the connection notifier ends and re-opens
// sessions.
class SessionLimitController : public Notifier<SessionLimitState>
{
public:
    static constexpr std::chrono::minutes kDefaultCap {90};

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
    void _rearmFromElapsed();
    void _arm(std::chrono::milliseconds remaining);
    void _expireNow();
    QCoro::Task<> _onSessionExpired();
    void _setCap(std::optional<std::chrono::milliseconds> cap);

    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_expiry;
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
