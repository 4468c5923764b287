#include "resend_countdown.h"

namespace vesk {

ResendCountdown::ResendCountdown(int startSeconds, Release release, QObject *parent)
    : QObject(parent), m_startSeconds(startSeconds), m_release(release), m_secondsLeft(startSeconds)
{
}

void ResendCountdown::start(std::shared_ptr<Clock> clock)
{
    m_clock = std::move(clock);
    m_secondsLeft = m_startSeconds;
    m_released = false;
    m_timer.reset();
    m_timer = m_clock->periodic(std::chrono::seconds(1), [this] { tick(); });
    Q_EMIT changed();
}

void ResendCountdown::stop()
{
    m_timer.reset();
}

bool ResendCountdown::resendAllowed() const
{
    return m_release == Release::atZero ? m_secondsLeft <= 0 : m_released;
}

void ResendCountdown::tick()
{
    if (m_secondsLeft < 1) {
        m_released = true;
        // Dropping the handle cancels the timer; the clock runs this
        // callback from a copy, so nothing is used after it.
        m_timer.reset();
    } else {
        --m_secondsLeft;
    }
    Q_EMIT changed();
}

} // namespace vesk
