#pragma once

#include <QString>

namespace vesk {

enum class VpnConnectionState { disconnected, connecting, connected, disconnecting };

// "VpnConnectionState.connected" and so on.
QString vpnConnectionStateText(VpnConnectionState state);

} // namespace vesk
