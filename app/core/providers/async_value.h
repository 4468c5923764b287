#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace vesk {

// Text of a failure for logs and user-facing messages; never throws.
QString describeError(const std::exception_ptr &error);

// The value of an asynchronous cell: loading, a value, or an error.
// Loading and error keep the last value the cell had, so screens can go on
// showing it while a refresh runs or after a refresh failed.
template<class T>
class AsyncValue
{
public:
    enum class Phase { Loading, Data, Error };

    static AsyncValue loading(std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(Phase::Loading, std::move(previous), nullptr);
    }
    static AsyncValue data(T value) { return AsyncValue(Phase::Data, std::move(value), nullptr); }
    static AsyncValue error(std::exception_ptr error, std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(Phase::Error, std::move(previous), std::move(error));
    }

    Phase phase() const { return m_phase; }
    bool isLoading() const { return m_phase == Phase::Loading; }
    bool hasError() const { return m_phase == Phase::Error; }
    bool hasData() const { return m_phase == Phase::Data; }

    // The current value, or during loading and error the previous one.
    bool hasValue() const { return m_value.has_value(); }
    const std::optional<T> &value() const { return m_value; }
    T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }

    std::exception_ptr error() const { return m_error; }
    QString errorText() const { return m_error ? describeError(m_error) : QString(); }

    // The value in the data phase; rethrows the failure in the error phase.
    const T &requireValue() const
    {
        if (m_phase == Phase::Error)
            std::rethrow_exception(m_error);
        if (m_phase == Phase::Loading || !m_value)
            throw std::logic_error("value requested while the cell is still loading");
        return *m_value;
    }

    // Loading with this value kept, as a refresh starts.
    AsyncValue toLoading() const { return loading(m_value); }

    friend bool operator==(const AsyncValue &a, const AsyncValue &b)
    {
        if (a.m_phase != b.m_phase || a.m_error != b.m_error)
            return false;
        if constexpr (requires(const T &x) { x == x; })
            return a.m_value == b.m_value;
        else
            return false;
    }

private:
    AsyncValue(Phase phase, std::optional<T> value, std::exception_ptr error)
        : m_phase(phase), m_value(std::move(value)), m_error(std::move(error))
    {
    }

    Phase m_phase;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

} // namespace vesk
