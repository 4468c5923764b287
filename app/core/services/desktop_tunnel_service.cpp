/*
 * Forwards tunnel requests to the shared TunnelClient and turns the channel's error answers to a
 * start or stop into TunnelDriverError. A start first waits for the backend addresses, then passes
 * them to the client with the configuration and the LAN choice. The traffic and status queries
 * translate nothing, so their callers see channel errors as they are.
 */
#include "desktop_tunnel_service.h"

#include "core/services/api_addresses.h"
#include "core/services/tunnel_client.h"

namespace vesk {

// The base class is initialised before the members, so message is still intact when its text is
// copied; only then is it moved.
TunnelDriverError::TunnelDriverError(QString message, QString code)
    : std::runtime_error(message.toStdString()), m_message(std::move(message)), m_code(std::move(code))
{
}

namespace {

TunnelDriverError failure(const char *prefix, const TunnelChannelError &error)
{
    // The code travels unchanged beside the prefixed text, so callers can still tell errors apart
    // by it.
    return TunnelDriverError(QString::fromLatin1(prefix) + error.message(), error.code());
}

} // namespace

// Each call keeps the client alive until the executable has answered, even
// if this driver is replaced meanwhile.

QCoro::Task<> DesktopTunnelService::connect(QString config)
{
    return connectAllowing(std::move(config), false);
}

QCoro::Task<> DesktopTunnelService::connectAllowing(QString config, bool lanAccess)
{
    const std::shared_ptr<TunnelClient> client = m_client;
    const std::shared_ptr<ApiAddresses> apiAddresses = m_apiAddresses;
    QStringList allow;
    if (apiAddresses)
        allow = co_await apiAddresses->current();
    // The address lookup stays outside this try: a failure there is not reported as a failed
    // start.
    try {
        co_await client->start(std::move(config), allow, lanAccess);
    } catch (const TunnelChannelError &error) {
        throw failure("Failed to start VPN tunnel: ", error);
    }
}

QCoro::Task<> DesktopTunnelService::disconnect()
{
    const std::shared_ptr<TunnelClient> client = m_client;
    try {
        co_await client->stop();
    } catch (const TunnelChannelError &error) {
        throw failure("Failed to stop VPN tunnel: ", error);
    }
}

QCoro::Task<std::optional<TunnelTraffic>> DesktopTunnelService::traffic()
{
    const std::shared_ptr<TunnelClient> client = m_client;
    co_return co_await client->stats();
}

QCoro::Task<bool> DesktopTunnelService::isRunning()
{
    const std::shared_ptr<TunnelClient> client = m_client;
    co_return co_await client->status();
}

} // namespace vesk
