/*
 * Maps a location to a screen through a fixed table and keeps the stack of locations opened. The
 * constructor, go() and push() all pass their location through resolve(), which strips it to a
 * path, finds the row and collects the screen's parameters. Navigation changes the stack first and
 * emits navigated() afterwards, so a listener finds current() already up to date. The stack holds
 * at least one entry from construction on.
 */
#include "router.h"

#include <QDebug>
#include <QUrl>

namespace vesk {

namespace {

// The route table, in its order. A screen joins its row when it is built.
QList<Route> buildRoutes()
{
    // These lists name the keys a screen may receive; paramsFor() drops a key not listed, even
    // when the caller passes it. So registrationId reaches /otp-verification but not
    // /recovery-otp.
    const QStringList otp {QStringLiteral("email"), QStringLiteral("phone"), QStringLiteral("channel")};
    const QStringList signUpOtp = otp + QStringList {QStringLiteral("registrationId")};
    const QVariantMap emailChannel {{QStringLiteral("channel"), QStringLiteral("email")}};
    const QStringList accessToken {QStringLiteral("accessToken")};
    return {
        {QStringLiteral("/splash"), QStringLiteral("features/onboarding/SplashScreen.qml"), {}, {}, {}},
        {QStringLiteral("/onboarding"), QStringLiteral("features/onboarding/OnboardingScreen.qml"), {}, {}, {}},
        {QStringLiteral("/"), QStringLiteral("features/home/HomeScreen.qml"), {}, {}, {}},
        {QStringLiteral("/welcome"), QStringLiteral("features/auth/WelcomeScreen.qml"), {}, {}, {}},
        {QStringLiteral("/login"), QStringLiteral("features/auth/LoginScreen.qml"), {}, {}, {}},
        {QStringLiteral("/token-access"), QStringLiteral("features/activation/TokenAccessScreen.qml"),
            {QStringLiteral("token")}, {}, {}},
        {QStringLiteral("/otp-verification"), QStringLiteral("features/auth/OtpVerificationScreen.qml"), signUpOtp,
            emailChannel, {}},
        {QStringLiteral("/verification-success"), QStringLiteral("features/auth/VerificationSuccessScreen.qml"),
            accessToken, {}, {}},
        {QStringLiteral("/activation-success"), QStringLiteral("features/auth/VerificationSuccessScreen.qml"),
            accessToken, {}, {}},
        {QStringLiteral("/account-recovery"), QStringLiteral("features/auth/AccountRecoveryScreen.qml"), {}, {}, {}},
        {QStringLiteral("/recovery-otp"), QStringLiteral("features/auth/RecoveryOtpScreen.qml"), otp, emailChannel, {}},
        {QStringLiteral("/recovery-success"), QStringLiteral("features/auth/RecoverySuccessScreen.qml"),
            {QStringLiteral("accessToken"), QStringLiteral("name"), QStringLiteral("email"), QStringLiteral("phone")},
            {}, {}},
        {QStringLiteral("/activation"), QStringLiteral("features/activation/ActivationScreen.qml"), {}, {}, {}},
        {QStringLiteral("/servers"), QStringLiteral("features/servers/ServersScreen.qml"), {}, {},
            {{QStringLiteral("embedded"), false}}},
        {QStringLiteral("/devices"), QStringLiteral("features/devices/DevicesScreen.qml"), {}, {}, {}},
        {QStringLiteral("/settings"), QStringLiteral("features/settings/SettingsScreen.qml"), {}, {}, {}},
        {QStringLiteral("/profile"), QStringLiteral("features/profile/ProfileScreen.qml"), {}, {}, {}},
        {QStringLiteral("/purchase"), QStringLiteral("features/purchase/PurchaseScreen.qml"), {}, {}, {}},
        {QStringLiteral("/chat"), QStringLiteral("features/chat/ChatScreen.qml"), {}, {}, {}},
        {QStringLiteral("/stats"), QStringLiteral("features/stats/StatsScreen.qml"), {}, {}, {}},
        {QStringLiteral("/about"), QStringLiteral("features/about/AboutScreen.qml"), {}, {}, {}},
    };
}

// The path of a location: query and fragment go, an empty path is "/".
// A location with a scheme or a host is not a path of ours and matches no
// route.
QString pathOf(const QString &location)
{
    if (location.isEmpty())
        return QStringLiteral("/");
    const QUrl url(location, QUrl::StrictMode);
    if (!url.scheme().isEmpty() || !url.authority().isEmpty() || !url.isValid())
        return location;
    return url.path().isEmpty() ? QStringLiteral("/") : url.path();
}

// A route's parameters from the navigation data: only the keys it lists,
// only text values; a missing key takes the route's default.
QVariantMap paramsFor(const Route &route, const QString &path, const QVariantMap &data)
{
    // Defaults go in first and the data overwrites them, so /otp-verification called with only an
    // email gets that email and the channel "email".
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
    // Built at the first call and constant from then on, which lets routeOf() hand out pointers
    // into it.
    static const QList<Route> table = buildRoutes();
    return table;
}

namespace {

// The comparison is exact, so "/login/" does not find "/login". Callers pass the result of
// pathOf() and must handle nullptr.
const Route *routeOf(const QString &path)
{
    for (const Route &route : Router::routes()) {
        if (route.path == path)
            return &route;
    }
    return nullptr;
}

} // namespace

QVariantMap Router::parameters(const QString &location, const QVariantMap &data)
{
    const QString path = pathOf(location);
    const Route *route = routeOf(path);
    if (!route)
        return {};
    QVariantMap params = paramsFor(*route, path, data);
    // Fixed properties go in last and win over data and defaults: /servers gets embedded as false
    // whatever the caller passes.
    for (auto it = route->properties.cbegin(); it != route->properties.cend(); ++it)
        params.insert(it.key(), it.value());
    return params;
}

RouteLocation Router::resolve(const QString &location, const QVariantMap &data)
{
    const QString path = pathOf(location);
    const Route *route = routeOf(path);
    // An unknown path keeps its text in the result but loses its data, since no row says which
    // keys to take.
    if (!route)
        return {path, QString::fromLatin1(kNotFoundScreen), {}, false};
    // A row whose screen is not built yet shows the page-not-found page but
    // keeps what it was handed, so the screens leading to it can be checked.
    if (route->screen.isEmpty())
        return {path, QString::fromLatin1(kNotFoundScreen), parameters(path, data), false};
    return {path, route->screen, parameters(path, data), true};
}

Router::Router(const QString &platformDefaultRoute)
{
    const QString path = pathOf(platformDefaultRoute);
    // Only the start maps "/" to "/splash"; a later go("/") opens the home screen. Another default
    // route, such as "/login", opens directly. No signal is sent for this first entry.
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
    // The last entry is never removed, because current() reads the top without checking for an
    // empty stack. With "/servers" on top of "/", the first pop() returns to "/" and the second
    // returns false without a signal.
    if (m_stack.size() < 2)
        return false;
    m_stack.removeLast();
    Q_EMIT navigated(Change::pop, current());
    return true;
}

// The router is made with the default argument "/", so it starts at /splash.
const Provider<std::shared_ptr<Router>> routerProvider {
    QStringLiteral("routerProvider"), [](Ref) { return std::make_shared<Router>(); }};

} // namespace vesk
