/*
 * Turns each backend route into a coroutine: build the path or JSON body, await the ApiClient,
 * then read the model out of the answer. Most answers carry their payload under "data";
 * getFreeServer() parses the whole object, and deletePeer() and freeDisconnect() drop theirs. The
 * "/free" routes go through getPublic and postPublic, the rest through get, post and
 * deleteRequest. Strings are taken by value because a coroutine may suspend and outlive its
 * caller's arguments.
 */
#include "vpn_service.h"

#include "core/models/json_reader.h"
#include "core/models/ordered_json.h"
#include "core/services/api_client.h"

namespace vesk {

QCoro::Task<QList<Server>> VPNService::getServers()
{
    const QJsonObject answer = co_await m_api->get(QStringLiteral("/servers"));
    co_return json::readList<Server>(json::requireArray(answer, QStringLiteral("data")), &Server::fromJson);
}

QCoro::Task<QList<Server>> VPNService::getFreeServers()
{
    const QJsonObject answer = co_await m_api->getPublic(QStringLiteral("/free/servers"));
    co_return json::readList<Server>(json::requireArray(answer, QStringLiteral("data")), &Server::fromJson);
}

QCoro::Task<FreeServerResult> VPNService::getFreeServer()
{
    const QJsonObject answer = co_await m_api->getPublic(QStringLiteral("/free/server"));
    co_return FreeServerResult::fromJson(answer);
}

QCoro::Task<std::optional<Server>> VPNService::getRecommendedServer()
{
    const QJsonObject answer = co_await m_api->get(QStringLiteral("/servers/recommended"));
    const auto data = json::optionalObject(answer, QStringLiteral("data"));
    // Having no recommendation is a normal outcome: when optionalObject finds nothing under "data"
    // the caller gets nullopt rather than an error.
    if (!data)
        co_return std::nullopt;
    co_return Server::fromJson(*data);
}

QCoro::Task<QList<Peer>> VPNService::getPeers()
{
    const QJsonObject answer = co_await m_api->get(QStringLiteral("/peers"));
    co_return json::readList<Peer>(json::requireArray(answer, QStringLiteral("data")), &Peer::fromJson);
}

QCoro::Task<Peer> VPNService::createPeer(QString deviceName, std::optional<QString> deviceType, qint64 serverId)
{
    // device_type is in the body even when the caller gave none, as JSON null, whereas
    // connectFree() leaves the key out. Both branches are QJsonValue so that the conditional has
    // one type.
    const QJsonObject body = jsonObject(QStringLiteral("server_id"), serverId, QStringLiteral("device_name"),
        deviceName, QStringLiteral("device_type"), deviceType ? QJsonValue(*deviceType) : QJsonValue(QJsonValue::Null),
        QStringLiteral("protocol"), QStringLiteral("wireguard"));
    const QJsonObject answer = co_await m_api->post(QStringLiteral("/peers"), body);
    co_return Peer::fromJson(json::requireObject(answer, QStringLiteral("data")));
}

QCoro::Task<> VPNService::deletePeer(qint64 peerId)
{
    // With peerId 7 the path is "/peers/7".
    co_await m_api->deleteRequest(QStringLiteral("/peers/%1").arg(peerId));
}

QCoro::Task<QString> VPNService::getWireGuardConfig(qint64 peerId)
{
    const QJsonObject answer = co_await m_api->get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId));
    co_return json::requireString(json::requireObject(answer, QStringLiteral("data")), QStringLiteral("config"));
}

QCoro::Task<FreeConnectResult> VPNService::connectFree(QString deviceId, QString deviceName,
    std::optional<QString> deviceType, qint64 serverId, std::optional<QString> deviceKey)
{
    QJsonObject body = jsonObject(QStringLiteral("device_id"), deviceId, QStringLiteral("server_id"), serverId,
        QStringLiteral("device_name"), deviceName);
    // The optional keys join the body only when they hold a value, so an absent one is a missing
    // key and not a null.
    if (deviceType)
        body.insert(QStringLiteral("device_type"), *deviceType);
    if (deviceKey)
        body.insert(QStringLiteral("device_key"), *deviceKey);
    const QJsonObject answer = co_await m_api->postPublic(QStringLiteral("/free/connect"), body);
    co_return FreeConnectResult::fromJson(json::requireObject(answer, QStringLiteral("data")));
}

QCoro::Task<> VPNService::freeDisconnect(QString sessionToken)
{
    co_await m_api->postPublic(
        QStringLiteral("/free/disconnect"), jsonObject(QStringLiteral("session_token"), sessionToken));
}

} // namespace vesk
