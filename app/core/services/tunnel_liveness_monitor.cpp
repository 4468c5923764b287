/*
 * Reads the tunnel's traffic on a timer or on request, feeds each reading to the watch and passes
 * the first Dead verdict of a run to the owner's callback. Both start() and stop() move m_run on,
 * and a sample compares its own number with it after the wait, so a reading begun in an earlier
 * run is dropped. A failed reading goes in as none, which makes the watch start over.
 */
#include "tunnel_liveness_monitor.h"

#include <QDebug>

#include <utility>

namespace vesk {

TunnelLivenessMonitor::TunnelLivenessMonitor(std::shared_ptr<TunnelService> tunnel, std::shared_ptr<Clock> clock)
    : m_tunnel(std::move(tunnel)), m_clock(clock), m_watch(std::move(clock))
{
}

void TunnelLivenessMonitor::start(OnDead onDead, bool paced)
{
    stop();
    m_onDead = std::move(onDead);
    m_started = true;
    if (paced)
        m_timer = m_clock->periodic(TunnelLivenessWatch::kSampleInterval, [this] { checkNow(); });
    checkNow();
}

void TunnelLivenessMonitor::stop()
{
    ++m_run; // a reading under way delivers nothing
    m_started = false;
    m_timer.reset();
    m_onDead = {};
    m_told = false;
    m_sampling = false;
    m_watch.reset();
}

void TunnelLivenessMonitor::checkNow()
{
    if (!started() || m_sampling)
        return;
    spawn(QStringLiteral("TunnelLivenessMonitor: reading the tunnel's traffic"), sample(m_run));
}

QCoro::Task<> TunnelLivenessMonitor::sample(quint64 run)
{
    m_sampling = true;
    std::optional<TunnelTraffic> traffic;
    try {
        traffic = co_await m_life.guard(m_tunnel->traffic());
    } catch (const std::exception &error) {
        qDebug().noquote() << "TunnelLivenessMonitor: reading the tunnel's traffic failed:" << error.what();
    }
    // stop() has already cleared m_sampling and a newer run may have set it again, so an outdated
    // sample must return before touching it.
    if (run != m_run)
        co_return;
    m_sampling = false;
    if (m_watch.add(traffic) == TunnelLivenessWatch::Verdict::Dead && !std::exchange(m_told, true) && m_onDead) {
        const OnDead tell = m_onDead; // the owner may stop or start us from it
        tell(m_watch.reason());
    }
}

} // namespace vesk
