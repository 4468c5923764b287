/*
 * Compares each reading with the one before and turns the differences into a verdict. Sending with
 * no receipt sets a start time in m_unansweredSince, while an old handshake counts only once
 * something is sent. An unknown reading or a counter that fell clears both grounds.
 */
#include "tunnel_liveness_watch.h"

#include <utility>

namespace vesk {

void TunnelLivenessWatch::reset()
{
    m_last.reset();
    m_unansweredSince.reset();
    m_reason = Reason::None;
}

TunnelLivenessWatch::Verdict TunnelLivenessWatch::add(const std::optional<TunnelTraffic> &reading)
{
    if (!reading) {
        reset();
        return Verdict::Alive;
    }
    const LocalTimestamp now = m_clock->now();
    const std::optional<TunnelTraffic> last = std::exchange(m_last, reading);
    if (!last || reading->rxBytes < last->rxBytes || reading->txBytes < last->txBytes) {
        m_unansweredSince.reset();
        m_reason = Reason::None;
        return Verdict::Alive;
    }
    const bool received = reading->rxBytes > last->rxBytes;
    const bool sending = reading->txBytes - last->txBytes > kKeepaliveBytes;
    // Later sending keeps the first time: if unanswered sending is first seen at 2 s, a reading at
    // 16 s gives Dead, even when nothing more was sent in between.
    if (received)
        m_unansweredSince.reset();
    else if (sending && !m_unansweredSince)
        m_unansweredSince = now;

    const auto nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.sinceEpoch());
    const bool stale = reading->lastHandshake && nowSeconds - *reading->lastHandshake > kStaleHandshake;
    // Either stays until it is answered: a receipt, or a fresh handshake.
    if (m_unansweredSince && now.sinceEpoch() - m_unansweredSince->sinceEpoch() >= kUnansweredLimit)
        m_reason = Reason::Unanswered;
    else if (stale && (sending || m_reason == Reason::StaleHandshake))
        m_reason = Reason::StaleHandshake;
    else
        m_reason = Reason::None;
    return verdict();
}

} // namespace vesk
