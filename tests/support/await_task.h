/*
 * Turns an asynchronous task into a blocking call: awaitTask() hands it to capture(), which stores
 * its value or exception in a shared Outcome, and spins the event loop until that is marked done
 * or time runs out.
 */
#pragma once

// Waits for a coroutine in a test, running the event loop meanwhile, and
// rethrows what the coroutine threw (QCoro::waitFor would wait forever).

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace vesk::test {

namespace detail {

template<class T>
struct Outcome
{
    bool done = false;
    std::exception_ptr error;
    // A void task has no value and std::optional<void> is ill-formed, so a bool fills the place.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value {};
};

// The outcome is shared because this coroutine can outlive an awaitTask() that timed out, and
// still writes to it then.
template<class T>
QCoro::Task<> capture(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            outcome->value = co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

} // namespace detail

template<class T>
T awaitTask(QCoro::Task<T> task, int timeoutMs = 30000)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::capture(std::move(task), outcome);
    QDeadlineTimer deadline(timeoutMs);
    while (!outcome->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!outcome->done)
        throw std::runtime_error("the coroutine did not finish in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace vesk::test
