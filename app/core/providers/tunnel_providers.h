#pragma once

#include "core/providers/provider.h"
#include "core/services/ip_service.h"
#include "core/services/tunnel_client.h"
#include "core/services/tunnel_service.h"

#include <memory>

namespace vesk {

namespace channel {
class BinaryMessenger;
}

// The messenger the executable hands the app at start, set once by the
// start-up sequence; nullptr until then (and in tests that set none).
extern const StateProvider<channel::BinaryMessenger *> tunnelMessengerProvider;
// The one client of the executable's tunnel control channel.
extern const Provider<std::shared_ptr<TunnelClient>> tunnelClientProvider;
// Rewriting and the desktop driver; what the connection flow calls.
extern const Provider<std::shared_ptr<TunnelService>> tunnelServiceProvider;
extern const Provider<std::shared_ptr<IpService>> ipServiceProvider;

} // namespace vesk
