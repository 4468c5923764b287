#pragma once

#include "core/services/clock.h"
#include "core/services/task_lifetime.h"
#include "core/services/tunnel_liveness_watch.h"
#include "core/services/tunnel_service.h"

#include <functional>
#include <memory>

namespace vesk {

// Feeds a TunnelLivenessWatch while a tunnel is meant to be up: one reading
// of the tunnel's traffic at the start, then one every
// TunnelLivenessWatch::kSampleInterval, and one at once on checkNow() (after
// a resume from suspend, say). Tells its owner once per start when the
// tunnel is found dead. A reading that fails counts as unknown, never as
// dead. Readings never overlap: a slow one delays the next.
class TunnelLivenessMonitor
{
public:
    using OnDead = std::function<void(TunnelLivenessWatch::Reason)>;

    TunnelLivenessMonitor(std::shared_ptr<TunnelService> tunnel, std::shared_ptr<Clock> clock);

    // Starts over with a fresh watch; `onDead` is called at most once.
    // Unpaced, it reads only on checkNow(): an owner that wakes up every
    // kSampleInterval anyway drives it from its own timer, so that the
    // process wakes once for both.
    void start(OnDead onDead, bool paced = true);
    void stop();
    // Reads now, when started.
    void checkNow();

    bool started() const { return m_started; }
    const TunnelLivenessWatch &watch() const { return m_watch; }

private:
    QCoro::Task<> sample(quint64 run);

    std::shared_ptr<TunnelService> m_tunnel;
    std::shared_ptr<Clock> m_clock;
    TunnelLivenessWatch m_watch;
    std::unique_ptr<TimerHandle> m_timer;
    OnDead m_onDead;
    quint64 m_run = 0;
    bool m_sampling = false;
    bool m_started = false;
    bool m_told = false;
    Lifetime m_life;
};

} // namespace vesk
