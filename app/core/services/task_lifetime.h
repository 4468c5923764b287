#pragma once

// The one rule for coroutines that outlive the call that started them.
//
// - A task nobody awaits is started with spawn(): a failure is logged as
//   "<what> failed: <error>" instead of vanishing, and the task keeps running
//   on its own.
// - An object whose coroutines may still be suspended when it is destroyed
//   holds a Lifetime and awaits through it: `co_await m_life.guard(task)`.
//   Once the object is gone the coroutine is never resumed; its frame is
//   left suspended (a small leak at shutdown, never a use after free).
//
// Long-running flows (connecting, timers, reconnecting) live in notifiers,
// which last as long as the process; screens only observe and call.

#include "core/providers/async_value.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace vesk {

namespace detail {

inline QCoro::Task<> runLogged(QString what, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        qDebug().noquote() << what + QStringLiteral(" failed: ") + describeError(std::current_exception());
    }
}

} // namespace detail

// Starts `task` without waiting for it; its failure is logged, never thrown.
inline void spawn(const QString &what, QCoro::Task<> task)
{
    detail::runLogged(what, std::move(task));
}

// Awaits a task and resumes the awaiting coroutine only while the owner of
// `alive` still exists.
template<class T>
class GuardedAwait
{
public:
    GuardedAwait(std::weak_ptr<void> alive, QCoro::Task<T> task)
        : m_state(std::make_shared<State>()), m_alive(std::move(alive)), m_task(std::move(task))
    {
    }

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> caller)
    {
        m_state->caller = caller;
        drive(std::move(m_task), m_state, m_alive);
        // Finished without suspending: carry on at once.
        return !m_state->done;
    }

    T await_resume()
    {
        if (m_state->error)
            std::rethrow_exception(m_state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*m_state->value);
    }

private:
    struct State
    {
        std::coroutine_handle<> caller;
        bool done = false;
        bool resumeCaller = false;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
    };

    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state, std::weak_ptr<void> alive)
    {
        // Suspends unless the task is already done; marks where resuming the
        // caller starts to be our job.
        const bool suspendedBefore = !task.isReady();
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        if (suspendedBefore && !alive.expired())
            state->caller.resume();
    }

    std::shared_ptr<State> m_state;
    std::weak_ptr<void> m_alive;
    QCoro::Task<T> m_task;
};

// The life of one object, for its coroutines to check after each wait.
class Lifetime
{
public:
    Lifetime() = default;
    Lifetime(const Lifetime &) = delete;
    Lifetime &operator=(const Lifetime &) = delete;

    template<class T>
    GuardedAwait<T> guard(QCoro::Task<T> task) const
    {
        return GuardedAwait<T>(m_token, std::move(task));
    }
    std::weak_ptr<void> token() const { return m_token; }

private:
    std::shared_ptr<int> m_token = std::make_shared<int>(0);
};

} // namespace vesk
