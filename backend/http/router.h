#pragma once

#include "api.h"

#include <QFuture>

#include <vector>

namespace vesk::backend {

// Routes "METHOD /api/peers/{}/wireguard-config" to handlers.
class Router
{
public:
    using Handler = std::function<ApiResponse(ApiRequest &)>;
    // A handler whose answer comes later, from work off the event loop; its
    // future may fail with HttpError like a handler may throw it.
    using AsyncHandler = std::function<QFuture<ApiResponse>(ApiRequest &)>;

    void add(const QByteArray &method, const QString &pattern, Handler handler);
    void addAsync(const QByteArray &method, const QString &pattern, AsyncHandler handler);
    // 404 for an unknown path, 405 for a known path with another method;
    // HttpError from a handler becomes its answer. Finished at once unless the
    // route is asynchronous.
    QFuture<ApiResponse> dispatch(ApiRequest &request) const;

private:
    struct Route
    {
        QByteArray method;
        QStringList segments;
        Handler handler;
        AsyncHandler asyncHandler;
    };
    static bool matches(const Route &route, const QStringList &segments, QStringList &params);

    std::vector<Route> m_routes;
};

} // namespace vesk::backend
