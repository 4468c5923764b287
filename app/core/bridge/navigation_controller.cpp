/*
 * Passes navigation between QML and the shared Router and keeps no route state of its own:
 * commands go straight to the router, and queries read it afresh at each call. Changes come back
 * through the router's signal, sent on as a name and a map shaped like the items of entries().
 */
#include "navigation_controller.h"

#include "core/bridge/cell_value.h"
#include "core/bridge/provider_scope.h"

namespace vesk {

namespace {

QVariantMap entryOf(const RouteLocation &location)
{
    return {
        {QStringLiteral("path"), location.path},
        {QStringLiteral("screen"), NavigationController::screenUrl(location.screen)},
        {QStringLiteral("params"), location.params},
    };
}

} // namespace

NavigationController::NavigationController(std::shared_ptr<Router> router) : m_router(std::move(router))
{
    // With this as the context object, Qt drops the connection when the controller is destroyed,
    // even if the router lives on.
    connect(m_router.get(), &Router::navigated, this, [this](Router::Change change, const RouteLocation &location) {
        Q_EMIT navigated(enumKey(change), entryOf(location));
    });
}

NavigationController *NavigationController::create(QQmlEngine *engine, QJSEngine *)
{
    return new NavigationController(ProviderScope::of(engine).read(routerProvider));
}

QString NavigationController::location() const
{
    return m_router->current().path;
}

QStringList NavigationController::stack() const
{
    QStringList paths;
    for (const RouteLocation &location : m_router->stack())
        paths << location.path;
    return paths;
}

bool NavigationController::canPop() const
{
    // The bottom entry does not count: one entry gives false, two give true.
    return m_router->stack().size() > 1;
}

void NavigationController::go(const QString &path, const QVariantMap &data)
{
    m_router->go(path, data);
}

void NavigationController::push(const QString &path, const QVariantMap &data)
{
    m_router->push(path, data);
}

void NavigationController::pop()
{
    m_router->pop();
}

QVariantList NavigationController::entries() const
{
    QVariantList entries;
    for (const RouteLocation &location : m_router->stack())
        entries << entryOf(location);
    return entries;
}

QUrl NavigationController::screenUrl(const QString &screen)
{
    // Plain joining, so the screen is a path relative to this prefix, without a leading slash.
    return QUrl(QStringLiteral("qrc:/VeskVPN/") + screen);
}

} // namespace vesk
