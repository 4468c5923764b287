#pragma once

// Actions QML can wait on. An invokable returns the task as a QmlTask, and
// the failure becomes the one user-facing text here, at the boundary:
//
//   Q_INVOKABLE QCoro::QmlTask finish() { return qmlAction(m_flow.finish()); }
//
//   Onboarding.finish().then(function (result) {
//       if (!result.ok) errorText = result.error
//   })
//
// The result is {ok, error, value}; `value` is the task's result, if any.

#include "core/providers/async_value.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <type_traits>

namespace vesk {

namespace detail {

template<class T>
QCoro::Task<QVariant> settleForQml(QCoro::Task<T> task)
{
    QVariantMap result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            result.insert(QStringLiteral("value"), QVariant::fromValue(std::move(value)));
        }
        result.insert(QStringLiteral("ok"), true);
        result.insert(QStringLiteral("error"), QString());
    } catch (...) {
        result.insert(QStringLiteral("ok"), false);
        result.insert(QStringLiteral("error"), describeError(std::current_exception()));
    }
    co_return result;
}

} // namespace detail

template<class T>
QCoro::QmlTask qmlAction(QCoro::Task<T> task)
{
    return QCoro::QmlTask(detail::settleForQml(std::move(task)));
}

} // namespace vesk
