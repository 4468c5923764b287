#pragma once

#include "core/models/vpn_connection_state.h"
#include "core/providers/provider.h"

namespace vesk {

// Owns the connection state. Connecting and disconnecting are its job; the
// state starts disconnected and only this class changes it.
class ConnectionNotifier : public Notifier<VpnConnectionState>
{
public:
    VpnConnectionState build(Ref ref) override;

    // The state as the tunnel reports it; for the connection flow and tests.
    void setConnectionState(VpnConnectionState state) { setState(state); }
};

extern const NotifierProvider<ConnectionNotifier> connectionStateProvider;

} // namespace vesk
