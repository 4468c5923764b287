#include "router.h"

#include <QDebug>
#include <QUrl>

namespace vesk {

namespace {

// The route table, in its order. A screen joins its row when it is built.
QList<Route> buildRoutes()
{
    const QStringList otp {QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("channel")};
    const QVariantMap emailChannel {{QStringLiteral("channel"), QStringLiteral("email")}};
    const QStringList accessToken {QStringLiteral("accessToken")};
    return {
        {QStringLiteral("/splash"), QStringLiteral("features/onboarding/SplashScreen.qml"), {}, {}, {}},
        {QStringLiteral("/onboarding"), QStringLiteral("features/onboarding/OnboardingScreen.qml"), {}, {}, {}},
        {QStringLiteral("/"), QString(), {}, {}, {}},
        {QStringLiteral("/welcome"), QString(), {}, {}, {}},
        {QStringLiteral("/login"), QString(), {}, {}, {}},
        {QStringLiteral("/token-access"), QString(), {QStringLiteral("token")}, {}, {}},
        {QStringLiteral("/otp-verification"), QString(), otp, emailChannel, {}},
        {QStringLiteral("/verification-success"), QString(), accessToken, {}, {}},
        {QStringLiteral("/activation-success"), QString(), accessToken, {}, {}},
        {QStringLiteral("/account-recovery"), QString(), {}, {}, {}},
        {QStringLiteral("/recovery-otp"), QString(), otp, emailChannel, {}},
        {QStringLiteral("/recovery-success"), QString(),
            {QStringLiteral("accessToken"), QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("phone")},
            {}, {}},
        {QStringLiteral("/activation"), QString(), {}, {}, {}},
        {QStringLiteral("/servers"), QString(), {}, {}, {{QStringLiteral("embedded"), false}}},
        {QStringLiteral("/devices"), QString(), {}, {}, {}},
        {QStringLiteral("/settings"), QString(), {}, {}, {}},
        {QStringLiteral("/profile"), QString(), {}, {}, {}},
        {QStringLiteral("/purchase"), QString(), {}, {}, {}},
        {QStringLiteral("/chat"), QString(), {}, {}, {}},
        {QStringLiteral("/stats"), QString(), {}, {}, {}},
        {QStringLiteral("/about"), QString(), {}, {}, {}},
    };
}

// The path of a location: query and fragment go, an empty path is "/".
QString pathOf(const QString &location)
{
    const QString path = QUrl(location, QUrl::StrictMode).path();
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// A route's parameters from the navigation data: only the keys it lists,
// only text values; a missing key takes the route's default.
QVariantMap paramsFor(const Route &route, const QString &path, const QVariantMap &data)
{
    QVariantMap params = route.defaults;
    for (const QString &key : route.keys) {
        const auto value = data.constFind(key);
        if (value == data.constEnd() || value->isNull())
            continue;
        if (value->typeId() != QMetaType::QString) {
            // Every caller passes texts; anything else is a bug worth seeing.
            qWarning().noquote() << QStringLiteral("Router: navigation data \"%1\" for %2 is not text").arg(key, path);
            continue;
        }
        params.insert(key, *value);
    }
    return params;
}

} // namespace

const QList<Route> &Router::routes()
{
    static const QList<Route> table = buildRoutes();
    return table;
}

RouteLocation Router::resolve(const QString &location, const QVariantMap &data)
{
    const QString path = pathOf(location);
    for (const Route &route : routes()) {
        if (route.path != path || route.screen.isEmpty())
            continue;
        QVariantMap params = paramsFor(route, path, data);
        for (auto it = route.properties.cbegin(); it != route.properties.cend(); ++it)
            params.insert(it.key(), it.value());
        return {path, route.screen, params, true};
    }
    return {path, QString::fromLatin1(kNotFoundScreen), {}, false};
}

Router::Router(const QString &platformDefaultRoute)
{
    const QString path = pathOf(platformDefaultRoute);
    m_stack.append(resolve(path == QLatin1String("/") ? QStringLiteral("/splash") : path));
}

void Router::go(const QString &location, const QVariantMap &data)
{
    m_stack = {resolve(location, data)};
    Q_EMIT navigated(Change::go, current());
}

void Router::push(const QString &location, const QVariantMap &data)
{
    m_stack.append(resolve(location, data));
    Q_EMIT navigated(Change::push, current());
}

bool Router::pop()
{
    if (m_stack.size() < 2)
        return false;
    m_stack.removeLast();
    Q_EMIT navigated(Change::pop, current());
    return true;
}

const Provider<std::shared_ptr<Router>> routerProvider {
    QStringLiteral("routerProvider"), [](Ref) { return std::make_shared<Router>(); }};

} // namespace vesk
