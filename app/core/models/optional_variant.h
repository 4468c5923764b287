#pragma once

#include <QVariant>

#include <optional>

namespace vesk {

// An optional record field as QML reads it: null when absent.
template<class T>
QVariant optionalVariant(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace vesk
