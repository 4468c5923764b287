#pragma once

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

struct IpServiceOptions
{
    // Base addresses of the four lookup services, in the order they are asked.
    QStringList services;
    std::chrono::milliseconds connectTimeout {10000};
    std::chrono::milliseconds receiveTimeout {10000};
};

// Reads addresses out of a WireGuard configuration and looks up this
// machine's public address. Its HTTP client is its own: no base address,
// no default headers, never the backend's token.
class IpService
{
public:
    // The services of AppConfig::publicIpServices() and 10 s time-outs.
    IpService();
    explicit IpService(IpServiceOptions options);

    // Both read the configuration with the tunnel service's own parser
    // (WireGuardConfig), so the app never shows an address that the tunnel
    // would read differently; a configuration it refuses gives none.
    // The tunnel's own address: the first Address, without its prefix length.
    static std::optional<QString> parseNetworkIpFromConfig(const QString &config);
    // The DNS servers (not the search domains) joined with ", "; none without any.
    static std::optional<QString> parseDnsFromConfig(const QString &config);

    // Asks the services in order; the first usable answer wins. None when
    // every one fails. Never throws.
    QCoro::Task<std::optional<QString>> getPublicIp();

private:
    IpServiceOptions m_options;
    // Shared with the lookups under way, which may outlive this service.
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace vesk
