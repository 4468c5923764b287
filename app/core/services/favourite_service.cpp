/*
 * Lists, adds, removes and merges favourite servers through the API client. For the first three,
 * the presence of a device scope selects the public request over the signed-in one. body() builds
 * what add() and remove() send, and idsOf() checks and converts the answer that list() receives.
 */
#include "favourite_service.h"

#include "core/models/json_reader.h"
#include "core/services/api_client.h"

#include <QJsonArray>
#include <QVariantMap>

#include <cmath>

namespace vesk {

namespace {

QJsonObject body(qint64 serverId, const std::optional<DeviceScope> &device)
{
    // Without a device the object is just {"server_id": 7} for server 7; with one, the id and key
    // go along to identify the owner.
    QJsonObject json;
    if (device) {
        json.insert(QStringLiteral("device_id"), device->deviceId);
        json.insert(QStringLiteral("device_key"), device->deviceKey);
    }
    json.insert(QStringLiteral("server_id"), serverId);
    return json;
}

QSet<qint64> idsOf(const QJsonObject &answer)
{
    QSet<qint64> ids;
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // A missing or null "data" counts as no favourites, while any other non-list throws, so a
    // malformed answer is not mistaken for an empty list.
    if (data.isUndefined() || data.isNull())
        return ids;
    if (!data.isArray())
        throw RecordFormatError(QStringLiteral("favourites: data is not a list"));
    for (const QJsonValue &item : data.toArray()) {
        if (!item.isDouble())
            throw RecordFormatError(QStringLiteral("favourites: an id is not a number"));
        // The number is read as a double, which is exact for whole numbers up to 2^53; a fraction
        // is cut off, so 7.9 gives 7. Repeated ids collapse in the set.
        ids.insert(static_cast<qint64>(std::trunc(item.toDouble())));
    }
    return ids;
}

} // namespace

QCoro::Task<QSet<qint64>> FavouriteService::list(std::optional<DeviceScope> device)
{
    if (!device)
        co_return idsOf(co_await m_api->get(QStringLiteral("/favourites")));
    // The key in a header: a query is kept by proxies and access logs.
    QVariantMap query;
    query.insert(QStringLiteral("device_id"), device->deviceId);
    QHash<QByteArray, QByteArray> headers;
    headers.insert("X-Device-Key", device->deviceKey.toUtf8());
    co_return idsOf(co_await m_api->getPublic(QStringLiteral("/favourites"), query, headers));
}

QCoro::Task<> FavouriteService::add(qint64 serverId, std::optional<DeviceScope> device)
{
    if (device)
        co_await m_api->postPublic(QStringLiteral("/favourites"), body(serverId, device));
    else
        co_await m_api->post(QStringLiteral("/favourites"), body(serverId, device));
}

QCoro::Task<> FavouriteService::remove(qint64 serverId, std::optional<DeviceScope> device)
{
    if (device)
        co_await m_api->deletePublic(QStringLiteral("/favourites"), body(serverId, device));
    else
        co_await m_api->deleteRequest(QStringLiteral("/favourites"), body(serverId, device));
}

QCoro::Task<> FavouriteService::merge(DeviceScope device)
{
    // Both sides are named in one request: the signed-in post stands for the receiving account,
    // the body for the device whose favourites move.
    QJsonObject json;
    json.insert(QStringLiteral("device_id"), device.deviceId);
    json.insert(QStringLiteral("device_key"), device.deviceKey);
    co_await m_api->post(QStringLiteral("/favourites/merge"), json);
}

} // namespace vesk
