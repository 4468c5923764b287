#pragma once

// A clock that only moves when it is told to: tests drive it, and so does
// the automation interface of a test build of the client. Timers fire, in
// the order they fall due, while advance() moves the time past them; a timer
// that a callback starts or cancels is honoured within the same advance().

#include "core/services/clock.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <memory>

namespace vesk {

class DrivenClock : public Clock
{
public:
    explicit DrivenClock(LocalTimestamp start = LocalTimestamp(std::chrono::hours(24 * 365 * 54))) : m_now(start) { }

    LocalTimestamp now() const override { return m_now; }

    std::unique_ptr<TimerHandle> singleShot(Duration delay, std::function<void()> fn) override
    {
        return add(delay, Duration::zero(), std::move(fn));
    }
    std::unique_ptr<TimerHandle> periodic(Duration interval, std::function<void()> fn) override
    {
        return add(interval, interval, std::move(fn));
    }

    // Moves the time forward by `by`, firing every timer that falls due on
    // the way, and lets queued events run after each.
    void advance(Duration by)
    {
        const LocalTimestamp end = m_now.plus(by);
        while (true) {
            auto next = std::min_element(m_timers.begin(), m_timers.end(),
                [](const auto &a, const auto &b) { return a.second->due < b.second->due; });
            if (next == m_timers.end() || next->second->due > end)
                break;
            auto timer = next->second;
            m_now = std::max(m_now, timer->due);
            if (timer->interval > Duration::zero())
                timer->due = timer->due.plus(timer->interval);
            else
                m_timers.erase(next);
            auto fn = timer->fn; // the callback may drop the handle
            fn();
            QCoreApplication::processEvents();
        }
        m_now = end;
        QCoreApplication::processEvents();
    }

    void set(LocalTimestamp now) { m_now = now; }
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }

private:
    struct Timer
    {
        LocalTimestamp due;
        Duration interval;
        std::function<void()> fn;
    };

    class Handle : public TimerHandle
    {
    public:
        Handle(DrivenClock *clock, int id, std::weak_ptr<int> clockAlive)
            : m_clock(clock), m_id(id), m_clockAlive(std::move(clockAlive))
        {
        }
        ~Handle() override
        {
            if (!m_clockAlive.expired())
                m_clock->m_timers.erase(m_id);
        }

    private:
        DrivenClock *m_clock;
        int m_id;
        std::weak_ptr<int> m_clockAlive;
    };

    std::unique_ptr<TimerHandle> add(Duration delay, Duration interval, std::function<void()> fn)
    {
        const int id = m_nextId++;
        m_timers.emplace(id, std::make_shared<Timer>(Timer {m_now.plus(delay), interval, std::move(fn)}));
        return std::make_unique<Handle>(this, id, m_alive);
    }

    LocalTimestamp m_now;
    std::map<int, std::shared_ptr<Timer>> m_timers; // by id: equal due times fire in the order set
    int m_nextId = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vesk
