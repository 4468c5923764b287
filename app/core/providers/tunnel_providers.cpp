/*
 * Builds the chain that leads to the tunnel: a messenger, a client over it, and a service over the
 * client. Each link watches the one before, so setting the messenger renews the client and then
 * the service.
 */
#include "tunnel_providers.h"

#include "core/config/app_config.h"
#include "core/services/api_addresses.h"
#include "core/services/desktop_tunnel_service.h"

namespace vesk {

// A raw pointer, null until set; the cell does not own the messenger.
const StateProvider<channel::BinaryMessenger *> tunnelMessengerProvider {
    QStringLiteral("tunnelMessengerProvider"), [](Ref) -> channel::BinaryMessenger * { return nullptr; }};

const Provider<std::shared_ptr<TunnelClient>> tunnelClientProvider {QStringLiteral("tunnelClientProvider"),
    [](Ref ref) { return std::make_shared<TunnelClient>(ref.watch(tunnelMessengerProvider)); }};

const Provider<std::shared_ptr<TunnelService>> tunnelServiceProvider {
    QStringLiteral("tunnelServiceProvider"), [](Ref ref) {
        // Bounded: a closed network answers no lookup, and the last good
        // answer is kept for that.
        auto apiAddresses = std::make_shared<ApiAddresses>(&AppConfig::apiBaseUrl, std::chrono::seconds(2));
        // The address lookup is created along with the service, so a rebuilt service starts with a
        // new one.
        return std::make_shared<TunnelService>(
            std::make_shared<DesktopTunnelService>(ref.watch(tunnelClientProvider), std::move(apiAddresses)));
    }};

const Provider<std::shared_ptr<IpService>> ipServiceProvider {
    QStringLiteral("ipServiceProvider"), [](Ref) { return std::make_shared<IpService>(); }};

} // namespace vesk
