#pragma once

#include <QVariant>

#include <optional>

namespace vesk {

// An optional record field as QML reads it: null when absent.
template<class T>
QVariant optionalVariant(const std::optional<T> &value)
{
    // A null pointer is what QML reads as null (an empty QVariant is undefined).
    return value ? QVariant::fromValue(*value) : QVariant::fromValue(nullptr);
}

} // namespace vesk
