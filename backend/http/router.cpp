/*
 * Finds the handler for a request by comparing its path, cut at the slashes, with the registered
 * patterns in the order they were added. Plain and asynchronous handlers share one route list, and
 * dispatch() answers both through a future.
 */
#include "router.h"

namespace vesk::backend {

void Router::add(const QByteArray &method, const QString &pattern, Handler handler)
{
    m_routes.push_back({method, pattern.split(u'/', Qt::SkipEmptyParts), std::move(handler), {}});
}

void Router::addAsync(const QByteArray &method, const QString &pattern, AsyncHandler handler)
{
    m_routes.push_back({method, pattern.split(u'/', Qt::SkipEmptyParts), {}, std::move(handler)});
}

bool Router::matches(const Route &route, const QStringList &segments, QStringList &params)
{
    if (route.segments.size() != segments.size())
        return false;
    QStringList captured;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (route.segments.at(i) == QLatin1String("{}"))
            captured << segments.at(i);
        else if (route.segments.at(i) != segments.at(i))
            return false;
    }
    // Written only on a full match, so a route that fails half way leaves the caller's list as it
    // was.
    params = captured;
    return true;
}

QFuture<ApiResponse> Router::dispatch(ApiRequest &request) const
{
    const auto now = [](ApiResponse response) { return QtFuture::makeReadyFuture(std::move(response)); };
    const QStringList segments = request.path.split(u'/', Qt::SkipEmptyParts);
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        QStringList params;
        if (!matches(route, segments, params))
            continue;
        pathKnown = true;
        // The same pattern may be registered again for another method, so the search goes on;
        // pathKnown makes the end answer 405 instead of 404.
        if (route.method != request.method)
            continue;
        request.params = params;
        try {
            if (!route.asyncHandler)
                return now(route.handler(request));
            // onFailed() handles an HttpError that arrives through the future; the catch below
            // handles one thrown before the handler returned it.
            return route.asyncHandler(request).onFailed([](const HttpError &error) {
                return ApiResponse {error.status(), error.body()};
            });
        } catch (const HttpError &error) {
            return now({error.status(), error.body()});
        }
    }
    if (pathKnown)
        return now({405, {{QStringLiteral("message"), QStringLiteral("Method not allowed")}}});
    return now({404,
        {{QStringLiteral("message"),
            QStringLiteral("No such endpoint: %1 %2").arg(QString::fromLatin1(request.method), request.path)}}});
}

} // namespace vesk::backend
