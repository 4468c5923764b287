#pragma once

#include "core/services/clock.h"
#include "core/services/tunnel_driver.h"

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

// Decides from the tunnel's counters, read now and then, whether the tunnel
// still carries traffic. It sends nothing of its own: it reads only what
// WireGuard already does.
//
// A live peer answers within about 10 s whatever we send it: with data, or
// with the keepalive it sends when it has received data and had nothing to
// send back for 10 s; a sender that hears nothing for 15 s starts a new
// handshake, whose answer is received traffic too. So:
//  - sending (more than one keepalive's bytes between two readings) and then
//    receiving nothing for kUnansweredLimit → dead;
//  - sending while the last handshake is older than kStaleHandshake (keys
//    expire 180 s after a handshake, and WireGuard gives up trying for a new
//    one 90 s later) → dead;
//  - nothing sent → never dead: an idle tunnel is not asked anything. Our own
//    persistent keepalives get no answer by design, so they do not count as
//    sending.
// The time of the first reading that shows unanswered sending counts, not
// of the send itself, which lies before it. The service refreshes the
// counters every half second and the owner reads them every 2 s, so a live
// peer's keepalive is seen at most 10 s + the round trip + 2.5 s after the
// send that called for it: clear of the 14 s limit for round trips up to a
// second and more. A tunnel that dies while traffic flows is found dead two
// readings and the limit after the last reading that saw an answer: 14–19 s
// after it died.
// A counter that went down is a new device (a restart, another server): the
// watch starts over from it.
class TunnelLivenessWatch
{
public:
    static constexpr std::chrono::seconds kUnansweredLimit {14};
    static constexpr std::chrono::seconds kStaleHandshake {180 + 90};
    // A keepalive's size on the wire: growth up to this is no sending.
    static constexpr qint64 kKeepaliveBytes = 32;
    // How often the owner is meant to read the counters (see above).
    static constexpr std::chrono::seconds kSampleInterval {2};

    enum class Verdict { Alive, Dead };
    enum class Reason { None, Unanswered, StaleHandshake };

    explicit TunnelLivenessWatch(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) { }

    // One reading, at the clock's now; none when the traffic is not known
    // (no tunnel, or the platform cannot tell), which forgets what was seen.
    Verdict add(const std::optional<TunnelTraffic> &reading);
    // Forgets everything: for a new tunnel, or after a reconnect.
    void reset();

    Verdict verdict() const { return m_reason == Reason::None ? Verdict::Alive : Verdict::Dead; }
    Reason reason() const { return m_reason; }

private:
    std::shared_ptr<Clock> m_clock;
    std::optional<TunnelTraffic> m_last;
    // The first reading that showed sending with nothing received since.
    std::optional<LocalTimestamp> m_unansweredSince;
    Reason m_reason = Reason::None;
};

} // namespace vesk
