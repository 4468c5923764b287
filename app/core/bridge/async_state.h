#pragma once

#include "core/providers/async_value.h"

#include <QQmlEngine>
#include <QVariant>

namespace vesk {

// An asynchronous cell as QML sees it. While loading again, and after a
// failed refresh, `value` still holds the last value (hasValue tells).
class AsyncState
{
    Q_GADGET
    QML_VALUE_TYPE(asyncState)
    Q_PROPERTY(bool loading MEMBER loading)
    Q_PROPERTY(QString error MEMBER error)
    Q_PROPERTY(bool hasValue MEMBER hasValue)
    Q_PROPERTY(QVariant value MEMBER value)
public:
    bool loading = true;
    // The one user-facing text of the failure; empty unless it failed.
    QString error;
    bool hasValue = false;
    QVariant value;

    friend bool operator==(const AsyncState &, const AsyncState &) = default;
};

// A converter for CellValue<AsyncState>: `convert` turns the cell's value
// into what QML reads (a gadget, a list model's rows, a text).
template<class Convert>
auto asyncState(Convert convert)
{
    return [convert](const auto &async) {
        AsyncState state;
        state.loading = async.isLoading();
        state.error = async.hasError() ? async.errorText() : QString();
        state.hasValue = async.hasValue();
        if (async.hasValue())
            state.value = QVariant::fromValue(convert(*async.value()));
        return state;
    };
}

inline auto asyncState()
{
    return asyncState([](const auto &value) { return value; });
}

} // namespace vesk
