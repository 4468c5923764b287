#pragma once

#include "core/services/clock.h"

#include <QObject>

#include <memory>

namespace vesk {

// The wait before another one-time code may be asked for, counted down once
// a second on the process clock (so tests and the automation interface can
// drive it). Two screens count differently: the sign-up code screen allows a
// resend as soon as the count shows 0, the recovery code screen on the tick
// after it.
class ResendCountdown : public QObject
{
    Q_OBJECT
public:
    enum class Release { atZero, tickAfterZero };

    ResendCountdown(int startSeconds, Release release, QObject *parent = nullptr);

    // (Re)starts from the full count; any running countdown is cancelled.
    void start(std::shared_ptr<Clock> clock);
    void stop();

    int secondsLeft() const { return m_secondsLeft; }
    bool resendAllowed() const;
    bool isRunning() const { return m_timer != nullptr; }

Q_SIGNALS:
    void changed();

private:
    void tick();

    int m_startSeconds;
    Release m_release;
    int m_secondsLeft;
    bool m_released = false;
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<TimerHandle> m_timer;
};

} // namespace vesk
