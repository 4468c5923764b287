#include "connection_notifier.h"

namespace vesk {

const NotifierProvider<ConnectionNotifier> connectionStateProvider {QStringLiteral("connectionStateProvider")};

VpnConnectionState ConnectionNotifier::build(Ref)
{
    return VpnConnectionState::disconnected;
}

} // namespace vesk
