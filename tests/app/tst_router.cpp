/*
 * Checks the router's path table, its stack of screens and the parameters a screen takes from
 * navigation data. Resolving a path and picking its parameters are static and need no router,
 * while go(), push() and pop() change the stack of one instance and announce it through the
 * navigated signal. The last test ties this to the provider container, whose readers share one
 * router and so one current location.
 */
#include "core/providers/provider_container.h"
#include "core/router.h"

#include <QSignalSpy>
#include <QTest>

using namespace vesk;

// Navigation by path: where a start begins, what each path shows, and what
// its screen takes from the navigation data.
class TestRouter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialLocation_data()
    {
        QTest::addColumn<QString>("platformRoute");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("found");
        // The platform's "/" means a plain start and leads to /splash, although "/" is also a path
        // of its own in the route table.
        QTest::newRow("a normal start") << "/"
                                        << "/splash" << true;
        QTest::newRow("an empty path") << ""
                                       << "/splash" << true;
        QTest::newRow("another attached route") << "/onboarding"
                                                << "/onboarding" << true;
        // The query is cut off before the path is looked at, so this counts as a plain start too.
        QTest::newRow("a query on the start") << "/?from=desktop"
                                              << "/splash" << true;
        // An unknown start is not sent to /splash: it keeps its path and is marked as not found.
        QTest::newRow("an unknown path") << "/nowhere"
                                         << "/nowhere" << false;
    }

    void initialLocation()
    {
        QFETCH(QString, platformRoute);
        QFETCH(QString, path);
        QFETCH(bool, found);
        const Router router(platformRoute);
        QCOMPARE(router.stack().size(), 1);
        QCOMPARE(router.current().path, path);
        QCOMPARE(router.current().found, found);
    }

    // Compares the paths in order, so adding, removing or moving a route means changing this list
    // as well.
    void everyRowOfTheTableIsThere()
    {
        const QStringList expected {"/splash", "/onboarding", "/", "/welcome", "/login", "/token-access",
            "/otp-verification", "/verification-success", "/activation-success", "/account-recovery", "/recovery-otp",
            "/recovery-success", "/activation", "/servers", "/devices", "/settings", "/profile", "/purchase", "/chat",
            "/stats", "/about"};
        QStringList paths;
        for (const Route &route : Router::routes())
            paths << route.path;
        QCOMPARE(paths, expected);
    }

    void unattachedAndUnknownPathsShowPageNotFound_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("unknown") << "/nowhere";
        // A path must match as a whole; beginning with a known route is not enough.
        QTest::newRow("a route's path with a trailing part") << "/splash/extra";
        QTest::newRow("case matters") << "/SPLASH";
        // Read as a URL, this has a host and the path /splash. It must not resolve to the splash
        // screen just because its path part matches.
        QTest::newRow("another host in the location") << "//evil.example/splash";
    }

    void unattachedAndUnknownPathsShowPageNotFound()
    {
        QFETCH(QString, location);
        const RouteLocation resolved = Router::resolve(location);
        QVERIFY(!resolved.found);
        QCOMPARE(resolved.screen, QString::fromLatin1(Router::kNotFoundScreen));
        // Even the page for unknown paths gets no parameters from the location.
        QVERIFY(resolved.params.isEmpty());
    }

    // Each route picks the keys it knows from the data, fills in a default where it has one, and
    // drops the rest.
    void parametersFromNavigationData_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QVariantMap>("expected");
        const QVariantMap emailChannel {{"channel", "email"}};
        QTest::newRow("otp without data: channel email") << "/otp-verification" << QVariantMap() << emailChannel;
        QTest::newRow("recovery otp without channel: email") << "/recovery-otp" << QVariantMap {{"email", "a@b.c"}}
                                                             << QVariantMap {{"email", "a@b.c"}, {"channel", "email"}};
        // "email" is only the default; a channel in the data wins over it.
        QTest::newRow("otp with its own channel")
            << "/otp-verification" << QVariantMap {{"channel", "sms"}} << QVariantMap {{"channel", "sms"}};
        QTest::newRow("verification success reads only the access token")
            << "/verification-success" << QVariantMap {{"accessToken", "VESK-1"}, {"name", "Ann"}, {"email", "a@b.c"}}
            << QVariantMap {{"accessToken", "VESK-1"}};
        QTest::newRow("activation success is the same screen's data")
            << "/activation-success" << QVariantMap {{"accessToken", "VESK-1"}, {"extra", "x"}}
            << QVariantMap {{"accessToken", "VESK-1"}};
        // Five keys go in and four come out: channel has a meaning for the code entry screens but
        // not for this one.
        QTest::newRow("recovery success takes four keys")
            << "/recovery-success"
            << QVariantMap {{"accessToken", "T"}, {"name", "N"}, {"email", "E"}, {"phone", "P"}, {"channel", "C"}}
            << QVariantMap {{"accessToken", "T"}, {"name", "N"}, {"email", "E"}, {"phone", "P"}};
        // The number 42 is not turned into "42"; the key is missing from the result, as if it had
        // not been given.
        QTest::newRow("a value that is not text is left out")
            << "/token-access" << QVariantMap {{"token", 42}} << QVariantMap();
        // The route itself supplies embedded as false, so it appears although the data is empty.
        QTest::newRow("standalone servers screen") << "/servers" << QVariantMap() << QVariantMap {{"embedded", false}};
        QTest::newRow("a route without parameters ignores data")
            << "/settings" << QVariantMap {{"token", "x"}} << QVariantMap();
        QTest::newRow("unknown path") << "/nowhere" << QVariantMap {{"token", "x"}} << QVariantMap();
    }

    void parametersFromNavigationData()
    {
        QFETCH(QString, path);
        QFETCH(QVariantMap, data);
        QFETCH(QVariantMap, expected);
        QCOMPARE(Router::parameters(path, data), expected);
    }

    // Follows the stack through its sizes: it starts with 1 screen, two pushes make 3, pop()
    // leaves 2, and go() throws those away for a single new one.
    void goReplacesPushAddsPopReturns()
    {
        Router router;
        QSignalSpy navigated(&router, &Router::navigated);
        router.push(QStringLiteral("/onboarding"));
        // An unknown path is pushed like a known one, so it takes a place on the stack and pop()
        // is needed to leave it.
        router.push(QStringLiteral("/nowhere"));
        QCOMPARE(router.stack().size(), 3);
        QVERIFY(router.pop());
        QCOMPARE(router.current().path, QStringLiteral("/onboarding"));

        router.go(QStringLiteral("/splash"));
        QCOMPARE(router.stack().size(), 1);
        QVERIFY(!router.pop()); // the last screen stays
        QCOMPARE(router.current().path, QStringLiteral("/splash"));

        // Four signals for five calls after the spy was set and one refused pop: push, push, pop
        // and go each send one, and the pop() that returned false sends none. The indexes below
        // rely on that order.
        QCOMPARE(navigated.size(), 4);
        QCOMPARE(navigated.at(0).at(0).value<Router::Change>(), Router::Change::push);
        QCOMPARE(navigated.at(2).at(0).value<Router::Change>(), Router::Change::pop);
        QCOMPARE(navigated.at(3).at(0).value<Router::Change>(), Router::Change::go);
    }

    void oneRouterPerContainer()
    {
        ProviderContainer container;
        const auto first = container.read(routerProvider);
        first->go(QStringLiteral("/onboarding"));
        // Compares the pointers, so a second router in the same state would not pass.
        QCOMPARE(container.read(routerProvider), first);
        QCOMPARE(container.read(routerProvider)->current().path, QStringLiteral("/onboarding"));
    }
};

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
