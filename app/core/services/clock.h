#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// A local wall-clock time with microseconds (QDateTime stops at
// milliseconds), as the free-session record stores it.
class LocalTimestamp
{
public:
    using Micros = std::chrono::microseconds;

    LocalTimestamp() = default;
    explicit LocalTimestamp(Micros sinceEpoch) : m_sinceEpoch(sinceEpoch) { }
    static LocalTimestamp fromDateTime(const QDateTime &dateTime);

    Micros sinceEpoch() const { return m_sinceEpoch; }
    QDateTime toDateTime() const; // local, milliseconds
    LocalTimestamp plus(Micros delta) const { return LocalTimestamp(m_sinceEpoch + delta); }

    // 2024-05-01T14:03:07.123 or, with microseconds, 2024-05-01T14:03:07.123456;
    // local time, no zone suffix.
    QString toIsoString() const;
    // The form above, and any ISO 8601 date-time (a zone converts to local).
    static std::optional<LocalTimestamp> parse(const QString &text);

    friend auto operator<=>(const LocalTimestamp &, const LocalTimestamp &) = default;

private:
    Micros m_sinceEpoch {0};
};

// A cancellable timer; dropping the handle cancels it.
class TimerHandle
{
public:
    virtual ~TimerHandle() = default;
};

// Time for every rule that compares with the current time or waits: the
// current wall-clock time and timers. One per process, held by clockProvider;
// tests replace it with a clock they move forward by hand.
class Clock
{
public:
    using Duration = std::chrono::milliseconds;

    virtual ~Clock() = default;

    virtual LocalTimestamp now() const;
    QDateTime nowDateTime() const { return now().toDateTime(); }

    // fn runs once after `delay`, on the event loop, unless the handle is
    // dropped first.
    virtual std::unique_ptr<TimerHandle> singleShot(Duration delay, std::function<void()> fn);
    // fn runs every `interval` until the handle is dropped.
    virtual std::unique_ptr<TimerHandle> periodic(Duration interval, std::function<void()> fn);

    // co_await clock.sleep(d): resumes after d. A sleeping coroutine whose
    // frame is destroyed never resumes (the timer goes with it).
    class Sleep
    {
    public:
        Sleep(Clock &clock, Duration delay) : m_clock(clock), m_delay(delay) { }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> caller)
        {
            m_timer = m_clock.singleShot(m_delay, [caller] { caller.resume(); });
        }
        void await_resume() noexcept { m_timer.reset(); }

    private:
        Clock &m_clock;
        Duration m_delay;
        std::unique_ptr<TimerHandle> m_timer;
    };
    Sleep sleep(Duration delay) { return Sleep(*this, delay); }
};

} // namespace vesk
