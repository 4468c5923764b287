/*
 * Maps each connection state to its fixed text, prefixed with the enum's name.
 */
#include "vpn_connection_state.h"

namespace vesk {

QString vpnConnectionStateText(VpnConnectionState state)
{
    switch (state) {
    case VpnConnectionState::disconnected:
        return QStringLiteral("VpnConnectionState.disconnected");
    case VpnConnectionState::connecting:
        return QStringLiteral("VpnConnectionState.connecting");
    case VpnConnectionState::connected:
        return QStringLiteral("VpnConnectionState.connected");
    case VpnConnectionState::disconnecting:
        return QStringLiteral("VpnConnectionState.disconnecting");
    }
    // Reached only by a value outside the four enumerators, such as a cast integer; the result is
    // then a null QString.
    return {};
}

} // namespace vesk
