#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class ApiClient;

// Who a signed-out device's favourites belong to: the device id, which any
// user of the machine can read, and the key only this client holds.
struct DeviceScope
{
    QString deviceId;
    QString deviceKey;
};

// The favourites endpoints. Without a device scope the requests are the
// signed-in ones (bearer token); with one they are public and scoped to it.
class FavouriteService
{
public:
    explicit FavouriteService(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) { }

    QCoro::Task<QSet<qint64>> list(std::optional<DeviceScope> device);
    QCoro::Task<> add(qint64 serverId, std::optional<DeviceScope> device);
    QCoro::Task<> remove(qint64 serverId, std::optional<DeviceScope> device);
    // Moves a device's favourites into the signed-in account.
    QCoro::Task<> merge(DeviceScope device);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace vesk
