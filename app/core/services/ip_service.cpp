#include "ip_service.h"

#include "core/config/app_config.h"
#include "core/services/request_watchdog.h"
#include "wireguard_config.h"

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <iterator>
#include <memory>

namespace vesk {

namespace {

// An address answer is a few dozen bytes; a service that sends more, or
// never stops sending, is cut off instead of filling memory.
constexpr qint64 kLargestAnswer = 64 * 1024;

// The configuration as the tunnel service would take it; none when it would
// refuse it, since no tunnel then runs on it.
std::optional<WireGuardConfig> accepted(const QString &config)
{
    try {
        return WireGuardConfig::parse(config.toUtf8());
    } catch (const ConfigError &) {
        return std::nullopt;
    }
}

QUrl serviceUrl(const QString &base, const QString &path, const QString &query)
{
    QString address = base;
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    QUrl url(address + path);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

struct Lookup
{
    QUrl url;
    QString key;
};

// Each position has its own path, query and key: the services are told
// apart by their place in the list.
QList<Lookup> lookups(const QStringList &services)
{
    static const struct
    {
        const char *path;
        const char *query;
        const char *key;
    } kShapes[] = {{"/", "format=json", "ip"}, {"/v2/ip.json", "", "ip"}, {"/json", "", "ip"},
        {"/json/", "fields=query", "query"}};
    QList<Lookup> all;
    for (qsizetype i = 0; i < services.size() && i < qsizetype(std::size(kShapes)); ++i) {
        const auto &shape = kShapes[i];
        all.append({serviceUrl(services.at(i), QString::fromLatin1(shape.path), QString::fromLatin1(shape.query)),
            QString::fromLatin1(shape.key)});
    }
    return all;
}

// One service's answer: an address, or none for anything else.
QCoro::Task<std::optional<QString>> ask(
    std::shared_ptr<QNetworkAccessManager> network, Lookup lookup, IpServiceOptions options)
{
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        network->get(QNetworkRequest(lookup.url)), [](QNetworkReply *r) { r->deleteLater(); });
    RequestWatchdog watchdog(
        reply.get(), options.connectTimeout, std::chrono::milliseconds(0), options.receiveTimeout, nullptr);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        if (received > kLargestAnswer)
            raw->abort();
    });
    co_await reply.get();

    if (watchdog.abortKind() || reply->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = reply->read(kLargestAnswer + 1);
    if (body.size() > kLargestAnswer)
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        co_return std::nullopt;
    const QJsonValue value = document.object().value(lookup.key);
    // Only an address is taken: the text is shown to the user, and a
    // service's other words have no place there.
    if (!value.isString() || value.toString().isEmpty() || QHostAddress(value.toString()).isNull())
        co_return std::nullopt;
    co_return value.toString();
}

} // namespace

IpService::IpService() : IpService(IpServiceOptions {AppConfig::publicIpServices()})
{
}

IpService::IpService(IpServiceOptions options)
    : m_options(std::move(options)), m_network(std::make_shared<QNetworkAccessManager>())
{
    m_network->setAutoDeleteReplies(false);
}

std::optional<QString> IpService::parseNetworkIpFromConfig(const QString &config)
{
    const std::optional<WireGuardConfig> parsed = accepted(config);
    if (!parsed)
        return std::nullopt;
    // The parser refuses a configuration without an address.
    return parsed->addresses.first().address.toString();
}

std::optional<QString> IpService::parseDnsFromConfig(const QString &config)
{
    const std::optional<WireGuardConfig> parsed = accepted(config);
    if (!parsed || parsed->dns.isEmpty())
        return std::nullopt;
    QStringList servers;
    for (const IpAddress &server : parsed->dns)
        servers << server.toString();
    return servers.join(QStringLiteral(", "));
}

QCoro::Task<std::optional<QString>> IpService::getPublicIp()
{
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const IpServiceOptions options = m_options;
    const QList<Lookup> all = lookups(options.services);
    for (const Lookup &lookup : all) {
        const std::optional<QString> address = co_await ask(network, lookup, options);
        if (address)
            co_return address;
    }
    qDebug().noquote() << "IpService: public IP lookup failed: no service gave an address";
    co_return std::nullopt;
}

} // namespace vesk
