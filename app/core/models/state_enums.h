#pragma once

// The state enums, in one place because a namespace has one meta-object:
// Q_ENUM_NS gives each value its key ("connected") for QML, logs and tests.

#include <QObject>

namespace vesk {
Q_NAMESPACE

enum class VpnConnectionState { disconnected, connecting, connected, disconnecting };
Q_ENUM_NS(VpnConnectionState)

enum class PlanTier { free, premium };
Q_ENUM_NS(PlanTier)

enum class ThemeMode { system, light, dark };
Q_ENUM_NS(ThemeMode)

} // namespace vesk
