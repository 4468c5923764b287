#pragma once

#include "api.h"

#include <vector>

namespace vesk::backend {

// Routes "METHOD /api/peers/{}/wireguard-config" to handlers.
class Router
{
public:
    using Handler = std::function<ApiResponse(ApiRequest &)>;

    void add(const QByteArray &method, const QString &pattern, Handler handler);
    // 404 for an unknown path, 405 for a known path with another method;
    // HttpError from a handler becomes its answer.
    ApiResponse dispatch(ApiRequest &request) const;

private:
    struct Route
    {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };
    static bool matches(const Route &route, const QStringList &segments, QStringList &params);

    std::vector<Route> m_routes;
};

} // namespace vesk::backend
