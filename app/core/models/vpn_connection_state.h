#pragma once

#include "core/models/state_enums.h"

#include <QString>

namespace vesk {

// "VpnConnectionState.connected" and so on.
QString vpnConnectionStateText(VpnConnectionState state);

} // namespace vesk
