/*
 * Drives the connect page's two controllers, plus its text, colour and image helpers, on a
 * scripted backend and checks what a user would see. A Page bundles that backend, a provider
 * container, a QML engine and a launcher that records addresses; controllers are made through QML
 * in that engine and share the container with the test. A test usually sets backend replies or
 * provider values, calls a controller method as the page would, then reads the result back from
 * the container, the driver or the backend. Work that finishes later is awaited with the QTRY
 * macros, so replies and overrides have to be in place before the call that uses them.
 */
#include "connect_page_controller.h"
#include "connection_details_controller.h"
#include "connection_presentation.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/url_launcher.h"
#include "dial_image_provider.h"
#include "support/cap_world.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

// QTest data columns hold their values by meta type, so the optional duration has to be known to
// that system before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(std::optional<std::chrono::milliseconds>)

namespace {

// Records the pages the client asks the desktop to open; refuses the first
// `refusals` of them.
class RecordingLauncher : public UrlLauncher
{
public:
    // The address is added before the count is compared, so the current call is included. With
    // refusals at 1, the first call sees 1 > 1 and fails, the second sees 2 > 1 and succeeds.
    bool launch(const QUrl &url) override
    {
        opened << url;
        return opened.size() > refusals;
    }
    QList<QUrl> opened;
    // Zero accepts the very first call; a number above the tries a page makes refuses them all.
    int refusals = 0;
};

// Free sessions on server 7 (also the free server); the recommendation is 8.
struct PageBackend : CapBackend
{
    // Gives the free server lookup the id 7, while the recommendation is 8, so a test can tell
    // from the selected id alone which lookup supplied the server.
    PageBackend() { on("GET /api/free/server", 200, "{\"server\":" + kServerJson + "}"); }
    // Makes both lookups answer 500 with an empty body, so neither the free server nor the
    // recommendation can supply a server. Call it before the page starts a lookup.
    void noServers()
    {
        on("GET /api/free/server", 500, QByteArray());
        on("GET /api/servers/recommended", 500, QByteArray());
    }
};

// The page's view types as the page creates them, on a scripted backend.
struct Page
{
    // The container is attached to the engine here, before any controller can be created, so that
    // what the page does and what the test reads go through the same providers.
    explicit Page(std::optional<AuthState> auth = std::nullopt, std::vector<Override> extra = {})
        : launcher(std::make_shared<RecordingLauncher>()), world(backend, auth, with(std::move(extra)))
    {
        ProviderScope::attach(&engine, &world.container);
    }
    // Called from the initializer list while the Page is still being built, so it may touch only
    // launcher, which is already constructed by then. The pointer is converted to the interface
    // type but still shares the one recorder, which lets tests inspect the calls afterwards.
    std::vector<Override> with(std::vector<Override> extra)
    {
        extra.push_back(urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(launcher)));
        return extra;
    }
    // Compiles a one-line QML document and instantiates the type from it, so the object is made
    // the way the page makes it. The type name and T must agree: a failed compile or a different
    // class both make the cast give null, and the component's errors are logged.
    template<class T>
    std::unique_ptr<T> create(const char *type)
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import VeskVPN\n") + type + " {}\n", QUrl(QStringLiteral("qrc:/page-test.qml")));
        std::unique_ptr<T> made(qobject_cast<T *>(component.create()));
        if (!made)
            qWarning() << component.errors();
        return made;
    }
    // Created on first use and then kept, so a test can script the backend or set providers before
    // the controller exists. After closeController() the next call would build a new one.
    ConnectPageController &controller()
    {
        if (!m_controller)
            m_controller = create<ConnectPageController>("ConnectPageController");
        return *m_controller;
    }
    ConnectionDetailsController &details()
    {
        if (!m_details)
            m_details = create<ConnectionDetailsController>("ConnectionDetailsController");
        return *m_details;
    }
    void closeController() { m_controller.reset(); }
    std::optional<Server> selected() { return world.container.read(selectedServerProvider); }
    QString route() { return world.container.read(routerProvider)->current().path; }
    // Each write is awaited before the next step, so both settings are in place when the caller
    // goes on to initializeServer().
    void setAutoConnect(qint64 lastServer)
    {
        awaitTask(world.container.notifier(settingsProvider).setAutoConnect(true));
        awaitTask(world.container.notifier(settingsProvider).setLastServerId(lastServer));
    }

    // The order of these members matters. They are built top to bottom, and world needs both
    // backend and launcher; they are destroyed bottom to top, so the engine goes before the
    // container attached to it.
    PageBackend backend;
    std::shared_ptr<RecordingLauncher> launcher;
    CapWorld world;
    QQmlEngine engine;

private:
    // Declared last so that the controllers are destroyed first, while the engine and the
    // container they were created on still exist.
    std::unique_ptr<ConnectPageController> m_controller;
    std::unique_ptr<ConnectionDetailsController> m_details;
};

// The id is fixed at 12, which is where the "DE-12" in the expected code lines comes from.
Server serverWith(const QString &code, std::optional<QString> publicIp, const QString &hostname)
{
    Server server;
    server.id = 12;
    server.country_code = code;
    server.public_ip = std::move(publicIp);
    server.hostname = hostname;
    return server;
}

} // namespace

// The connect page: what it shows for the connection, how it starts, what a
// tap on the button, the crown, a chip or the upgrade row does.
class TestConnectPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs the _data slot first and then the slot of the same name once for each row. The
    // rows fix the rounding and the limits: 3665 s is 3600 + 60 + 5 and reads 01:01:05, 59999 ms
    // is cut down to 59 s, and a negative time reads as zero.
    void elapsedTimeReadsAsHoursMinutesSeconds_data()
    {
        QTest::addColumn<std::optional<std::chrono::milliseconds>>("elapsed");
        QTest::addColumn<QString>("text");
        using Ms = std::optional<std::chrono::milliseconds>;
        QTest::newRow("not known yet") << Ms() << QStringLiteral("00:00:00");
        QTest::newRow("zero") << Ms(0ms) << QStringLiteral("00:00:00");
        QTest::newRow("one hour, one minute, five seconds") << Ms(3665s) << QStringLiteral("01:01:05");
        QTest::newRow("a part second is not counted") << Ms(59999ms) << QStringLiteral("00:00:59");
        QTest::newRow("hours do not wrap at a day") << Ms(25h) << QStringLiteral("25:00:00");
        QTest::newRow("one hundred hours") << Ms(100h) << QStringLiteral("100:00:00");
        QTest::newRow("a clock set back") << Ms(-5s) << QStringLiteral("00:00:00");
    }
    void elapsedTimeReadsAsHoursMinutesSeconds()
    {
        // QFETCH finds the column by the variable's name, so name and type must match the
        // addColumn call in the _data slot.
        QFETCH(std::optional<std::chrono::milliseconds>, elapsed);
        QFETCH(QString, text);
        QCOMPARE(ConnectionPresentation::elapsedText(elapsed), text);
    }

    // The rounding changes direction at one minute. Below it part seconds are dropped, so 59.9 s
    // reads 59s; from 60 s on minutes are rounded up, so 61 s reads 2 min. Sixty minutes stay
    // minutes, and overdue times stop at 0s.
    void remainingTimeReadsInSecondsThenWholeMinutesUp_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("59 s") << qint64(59000) << QStringLiteral("59s left");
        QTest::newRow("59.9 s") << qint64(59900) << QStringLiteral("59s left");
        QTest::newRow("60 s") << qint64(60000) << QStringLiteral("1 min left");
        QTest::newRow("61 s") << qint64(61000) << QStringLiteral("2 min left");
        QTest::newRow("60 min") << qint64(3600000) << QStringLiteral("60 min left");
        QTest::newRow("nothing") << qint64(0) << QStringLiteral("0s left");
        QTest::newRow("overdue") << qint64(-3000) << QStringLiteral("0s left");
    }
    void remainingTimeReadsInSecondsThenWholeMinutesUp()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(ConnectionPresentation::remainingText(std::chrono::milliseconds(ms)), text);
    }

    // The two states in transition share one colour and are the only busy ones. Colours are
    // written as alpha, red, green, blue, so a change in opacity fails the comparison as well.
    void eachStateHasItsTextAndColour_data()
    {
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<bool>("busy");
        QTest::newRow("disconnected") << VpnConnectionState::disconnected << QStringLiteral("NOT CONNECTED")
                                      << QRgb(0xFF647B70) << false;
        QTest::newRow("connecting") << VpnConnectionState::connecting << QStringLiteral("CONNECTING…")
                                    << QRgb(0xFFF59E0B) << true;
        QTest::newRow("connected") << VpnConnectionState::connected << QStringLiteral("YOU ARE CONNECTED")
                                   << QRgb(0xFF10B981) << false;
        QTest::newRow("disconnecting") << VpnConnectionState::disconnecting << QStringLiteral("DISCONNECTING…")
                                       << QRgb(0xFFF59E0B) << true;
    }
    void eachStateHasItsTextAndColour()
    {
        QFETCH(VpnConnectionState, state);
        QFETCH(QString, text);
        QFETCH(QRgb, color);
        QFETCH(bool, busy);
        QCOMPARE(ConnectionPresentation::badgeText(state), text);
        QCOMPARE(ConnectionPresentation::stateColor(state).rgba(), color);
        QCOMPARE(ConnectionPresentation::isBusy(state), busy);
    }

    // "BLOCKED" in its own colour, only while nothing is under way.
    void aBlockHasItsTextAndColour_data()
    {
        // The same blocked flag is tried in three states, and it changes text and colour only when
        // disconnected. While connecting or disconnecting the expected values equal those of the
        // unblocked table above.
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("disconnected, blocked")
            << VpnConnectionState::disconnected << true << QStringLiteral("BLOCKED") << QRgb(0xFFDC2626);
        QTest::newRow("disconnected") << VpnConnectionState::disconnected << false << QStringLiteral("NOT CONNECTED")
                                      << QRgb(0xFF647B70);
        QTest::newRow("connecting, blocked")
            << VpnConnectionState::connecting << true << QStringLiteral("CONNECTING…") << QRgb(0xFFF59E0B);
        QTest::newRow("disconnecting, blocked")
            << VpnConnectionState::disconnecting << true << QStringLiteral("DISCONNECTING…") << QRgb(0xFFF59E0B);
    }
    void aBlockHasItsTextAndColour()
    {
        QFETCH(VpnConnectionState, state);
        QFETCH(bool, blocked);
        QFETCH(QString, text);
        QFETCH(QRgb, color);
        QCOMPARE(ConnectionPresentation::badgeText(state, blocked), text);
        QCOMPARE(ConnectionPresentation::stateColor(state, blocked).rgba(), color);
        // The expectation is worked out from the row's inputs instead of having its own column:
        // the block shows only if it is set and the state is disconnected.
        QCOMPARE(
            ConnectionPresentation::showsBlock(state, blocked), blocked && state == VpnConnectionState::disconnected);
    }

    // Blocked, the page says why; the button connects again without the
    // tunnel being removed first, and "Disconnect" lifts the block.
    void theBlockedPageOffersBothWaysOut_data()
    {
        QTest::addColumn<bool>("connectAgain");
        QTest::newRow("connect again") << true;
        QTest::newRow("disconnect") << false;
    }
    void theBlockedPageOffersBothWaysOut()
    {
        QFETCH(bool, connectAgain);
        Page page;
        // The spy is connected before the block is set; otherwise the change signal would be
        // missed. This line also creates the controller.
        QSignalSpy changed(&page.controller(), &ConnectPageController::stateChanged);
        // The block is put straight into its provider, which avoids having to run a free session
        // to its end. The change signal is checked right after, without waiting.
        page.world.container.set(connectionBlockProvider,
            std::optional<ConnectionBlock>(
                ConnectionBlock {ConnectionBlock::Reason::sessionEnded, QStringLiteral("The free session ended")}));
        QVERIFY(!changed.isEmpty());
        QVERIFY(page.controller().blocked());
        QCOMPARE(page.controller().blockReason(), QStringLiteral("The free session ended"));
        QCOMPARE(page.controller().badgeText(), QStringLiteral("BLOCKED"));
        // A block is not a connection state of its own: the badge changes to BLOCKED while state()
        // goes on reporting disconnected.
        QCOMPARE(page.controller().state(), QStringLiteral("disconnected"));
        QVERIFY(!page.controller().busy());
        if (connectAgain) {
            page.controller().handleConnect();
            // No stop may have reached the driver by the time the new connection is up; a single
            // one would mean the tunnel was taken down on the way.
            QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
            QCOMPARE(page.world.driver->stops, 0);
        } else {
            page.controller().unblock();
            // Unblocking finishes later, so the test waits for the block to clear before it counts
            // the single driver stop.
            QTRY_COMPARE(page.world.read(connectionBlockProvider), std::nullopt);
            QCOMPARE(page.world.driver->stops, 1);
            QCOMPARE(page.world.state(), VpnConnectionState::disconnected);
        }
        QVERIFY(!page.controller().blocked());
        QCOMPARE(page.controller().blockReason(), QString());
    }

    // More load means fewer bars, from 4 when idle to 1 when full. Loads outside 0 to 100 read
    // like the nearest end, and NaN, which compares false with every number, has to end at 1 bar
    // and not at a strong signal.
    void signalBarsFollowTheLoad_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<int>("bars");
        QTest::newRow("idle") << 0.0 << 4;
        QTest::newRow("30 %") << 30.0 << 3;
        QTest::newRow("50 %") << 50.0 << 2;
        QTest::newRow("90 %") << 90.0 << 1;
        QTest::newRow("full") << 100.0 << 1;
        QTest::newRow("over full") << 400.0 << 1;
        QTest::newRow("below zero") << -50.0 << 4;
        QTest::newRow("not a number") << qQNaN() << 1;
    }
    void signalBarsFollowTheLoad()
    {
        QFETCH(double, load);
        QFETCH(int, bars);
        QCOMPARE(ConnectionPresentation::signalBars(load), bars);
    }

    // The address falls back from public IP to host name to a dash, and the country code is
    // upper-cased, as "de" shows. In the last row the public IP is present but empty, unlike the
    // missing one above it, and must still count as unknown.
    void theCodeLineEndsWithTheBestAddressKnown_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("line");
        QTest::newRow("public address") << serverWith(
            QStringLiteral("de"), QStringLiteral("203.0.113.9"), QStringLiteral("de-12.vpn.test"))
                                        << QStringLiteral("DE-12  ·  203.0.113.9");
        QTest::newRow("host name only") << serverWith(
            QStringLiteral("DE"), std::nullopt, QStringLiteral("de-12.vpn.test"))
                                        << QStringLiteral("DE-12  ·  de-12.vpn.test");
        QTest::newRow("neither") << serverWith(QStringLiteral("DE"), QString(), QString())
                                 << QStringLiteral("DE-12  ·  —");
    }
    void theCodeLineEndsWithTheBestAddressKnown()
    {
        QFETCH(Server, server);
        QFETCH(QString, line);
        QCOMPARE(ConnectionPresentation::serverCodeLine(server), line);
    }

    // An id is a known face, a slash and a hexadecimal colour, with nothing after it. The colour
    // name "red" is refused although QColor itself understands it. The last row has a valid id and
    // fails on its size alone.
    void theDialImagesRefuseWhatTheyCannotDraw_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("side");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("radar") << QStringLiteral("radar/10b981") << 64 << true;
        QTest::newRow("arcs") << QStringLiteral("arcs/f59e0b") << 64 << true;
        QTest::newRow("glow") << QStringLiteral("glow/10b981") << 64 << true;
        QTest::newRow("unknown face") << QStringLiteral("wheel/10b981") << 64 << false;
        QTest::newRow("not a colour") << QStringLiteral("radar/zzzzzz") << 64 << false;
        QTest::newRow("a colour name") << QStringLiteral("radar/red") << 64 << false;
        QTest::newRow("extra parts") << QStringLiteral("radar/10b981/x") << 64 << false;
        QTest::newRow("path climbing") << QStringLiteral("../radar") << 64 << false;
        QTest::newRow("too large") << QStringLiteral("radar/10b981") << 100000 << false;
    }
    void theDialImagesRefuseWhatTheyCannotDraw()
    {
        QFETCH(QString, id);
        QFETCH(int, side);
        QFETCH(bool, drawn);
        DialImageProvider provider;
        QSize size;
        // The expected warning has to be announced before the request that logs it. QTest also
        // fails the row if the warning never comes, so a silent refusal does not pass.
        if (!drawn)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DialImageProvider: bad id")));
        const QImage image = provider.requestImage(id, &size, QSize(side, side));
        QCOMPARE(!image.isNull(), drawn);
        if (drawn)
            QCOMPARE(size, QSize(side, side));
    }

    // The images are 200 pixels wide, so the centre is at 100. The pixel at (97, 40) is 3 left and
    // 60 up, about 3 degrees short of 12 o'clock, and (103, 40) is as far beyond it. A third of
    // full alpha is 85, which the accepted range of 71 to 92 encloses.
    void theRadarSweepFadesToAThirdOfTheColour()
    {
        const QImage radar = DialImageProvider::radar(200, QColor(0x10, 0xB9, 0x81));
        // Just behind the leading edge at 12 o'clock, and just past it.
        const int behind = qAlpha(radar.pixel(97, 40));
        QVERIFY2(behind > 70 && behind <= 92, qPrintable(QString::number(behind)));
        QCOMPARE(qAlpha(radar.pixel(103, 40)), 0);
        // Two opposite arcs: lit at the top and bottom, dark at the sides.
        const QImage arcs = DialImageProvider::arcs(200, Qt::red);
        QVERIFY(qAlpha(arcs.pixel(100, 4)) > 128);
        QVERIFY(qAlpha(arcs.pixel(100, 195)) > 128);
        QCOMPARE(qAlpha(arcs.pixel(4, 100)), 0);
        QCOMPARE(qAlpha(arcs.pixel(195, 100)), 0);
    }

    void aPageGoneBeforeTheLookupEndsTouchesNothing()
    {
        Page page;
        page.controller().initializeServer();
        page.closeController(); // while the free server is on its way
        // Nothing is supposed to happen, so there is no condition to wait for. The fixed wait
        // keeps the event loop running long enough for the lookup's answer to arrive after the
        // controller is gone.
        QTest::qWait(300);
        QVERIFY(!page.selected());
        QCOMPARE(page.world.state(), VpnConnectionState::disconnected);
    }

    // Without auto-connect the start only selects: server 7 appears, while the state stays
    // disconnected and the backend counts no connect.
    void aFirstStartWithoutAccountSelectsTheFreeServer()
    {
        Page page;
        page.controller().initializeServer();
        QTRY_VERIFY(page.selected().has_value());
        QCOMPARE(page.selected()->id, 7);
        QCOMPARE(page.world.state(), VpnConnectionState::disconnected);
        QCOMPARE(page.backend.connects(), 0);
    }

    // Signed in, the same call has to use the recommendation, hence id 8 where the start without
    // an account gives 7.
    void aSignedInStartSelectsTheRecommendedServer()
    {
        Page page(signedIn(QStringLiteral("free"), std::nullopt));
        page.controller().initializeServer();
        QTRY_VERIFY(page.selected().has_value());
        QCOMPARE(page.selected()->id, 8);
    }

    void withAutoConnectOnTheStartConnectsWithoutATap()
    {
        Page page;
        page.setAutoConnect(7);
        page.controller().initializeServer();
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
        QCOMPARE(page.selected()->id, 7);
        QCOMPARE(page.backend.connects(), 1);
        // Once per page: a second call connects nothing more.
        page.world.disconnect();
        // The page is disconnected first, because an unwanted second connect would not show while
        // the first is still up. settle() gives such a connect time to happen before the state is
        // read.
        page.controller().initializeServer();
        page.world.settle();
        QCOMPARE(page.world.state(), VpnConnectionState::disconnected);
    }

    void theStartTakesOverAFreeSessionLeftRunning()
    {
        Page page;
        // The last server is set to 8 while the running session is on 7, so ending on 7 shows that
        // the session was taken over and not that auto-connect started a new one.
        page.setAutoConnect(8); // a restored session makes auto-connect a no-op
        page.world.connectTo(serverFrom(kServerJson));
        // A new run of the client: a fresh container on the same files.
        CapWorld next(page.backend, std::nullopt,
            {preferenceStoreProvider.overrideWithValue(page.world.prefs),
                urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(page.launcher))});
        QQmlEngine engine;
        ProviderScope::attach(&engine, &next.container);
        QQmlComponent component(&engine);
        component.setData("import VeskVPN\nConnectPageController {}\n", QUrl(QStringLiteral("qrc:/restart.qml")));
        std::unique_ptr<ConnectPageController> controller(qobject_cast<ConnectPageController *>(component.create()));
        QVERIFY(controller);
        controller->initializeServer();
        QTRY_COMPARE(next.state(), VpnConnectionState::connected);
        QCOMPARE(next.read(selectedServerProvider)->id, 7);
        // The one connect counted is the first run's; the second run reaches connected without
        // adding to it.
        QCOMPARE(page.backend.connects(), 1);
        QCOMPARE(controller->state(), QStringLiteral("connected"));
    }

    // With both lookups failing, the tap has no server to use, so it leads to the server list and
    // makes no connect.
    void aTapWithNoServerAnywhereOpensTheServerList()
    {
        Page page;
        page.backend.noServers();
        page.controller().handleConnect();
        QTRY_COMPARE(page.route(), QStringLiteral("/servers"));
        QVERIFY(!page.selected());
        QCOMPARE(page.backend.connects(), 0);
    }

    // initializeServer() is not called, so nothing is selected when the tap comes. handleConnect()
    // has to look up the free server itself, and unlike a recommendation that server ends up
    // selected.
    void aTapWithoutSelectionFetchesTheFreeServerAgain()
    {
        Page page;
        page.controller().handleConnect();
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
        QCOMPARE(page.selected()->id, 7);
        QVERIFY(page.route() != QStringLiteral("/servers"));
    }

    void aTapTakesTheRecommendedServerWithoutSelectingIt()
    {
        Page page(signedIn(QStringLiteral("free"), std::nullopt));
        // The account's peer is on server 7: recommend that one.
        page.backend.on("GET /api/servers/recommended", 200, "{\"data\":" + kServerJson + "}");
        QTRY_VERIFY(page.controller().server().isValid()); // the recommendation has arrived
        page.controller().handleConnect();
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
        QCOMPARE(page.world.connection().connectedServer()->id, 7);
        QVERIFY(!page.selected());
    }

    void tappingWhileConnectingDoesNothing()
    {
        Page page;
        page.world.container.set(selectedServerProvider, std::optional<Server>(serverFrom(kServerJson)));
        // The driver's start is held for 10 s of scripted time, which keeps the page in connecting
        // until passTime() moves the clock on.
        page.world.driver->startTakes = 10s;
        page.controller().handleConnect();
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connecting);
        QVERIFY(page.controller().busy());
        // The stops are compared with this snapshot and not with zero, so only a stop caused by
        // the second tap counts.
        const int stops = page.world.driver->stops;
        page.controller().handleConnect();
        page.world.settle();
        QCOMPARE(page.world.state(), VpnConnectionState::connecting);
        QCOMPARE(page.world.driver->stops, stops);
        // The start must have reached the driver before time is moved on; time passed earlier
        // would not count towards its 10 s and the page would stay connecting.
        QTRY_COMPARE(page.world.driver->started.size(), 1); // the tunnel start is under way
        page.world.passTime(10s);
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
        // Connected, a tap disconnects.
        page.controller().handleConnect();
        QTRY_COMPARE(page.world.state(), VpnConnectionState::disconnected);
        QCOMPARE(page.backend.connects(), 1);
    }

    // One retry means two tries at most. A refusal count of 5 is above that, so both fail and no
    // third may follow.
    void theCrownOpensTheRightPageWithOneRetry_data()
    {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("tries");
        QTest::newRow("free user") << false << 0 << 1;
        QTest::newRow("premium user") << true << 0 << 1;
        QTest::newRow("first try refused") << false << 1 << 2;
        QTest::newRow("both refused") << true << 5 << 2;
    }
    void theCrownOpensTheRightPageWithOneRetry()
    {
        QFETCH(bool, premium);
        QFETCH(int, refusals);
        QFETCH(int, tries);
        // Premium is overridden directly, so the crown's choice of page is tested without an
        // account behind it.
        Page page(std::nullopt, {isPremiumProvider.overrideWithValue(premium)});
        page.launcher->refusals = refusals;
        QCOMPARE(page.controller().premium(), premium);
        page.controller().crownTap();
        QCOMPARE(page.launcher->opened.size(), tries);
        const QUrl expected(premium ? ApiConfig::dashboardUrl() : ApiConfig::buyTokenUrl());
        // Each try must carry the same address: the retry repeats the request and does not switch
        // to the other page.
        for (const QUrl &url : page.launcher->opened)
            QCOMPARE(url, expected);
    }

    void theUpgradePageTellsWhenItCannotOpen_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("message");
        QTest::newRow("opens") << 0 << 1 << false;
        QTest::newRow("second way opens") << 1 << 2 << false;
        QTest::newRow("nothing opens") << 5 << 2 << true;
    }
    void theUpgradePageTellsWhenItCannotOpen()
    {
        QFETCH(int, refusals);
        QFETCH(int, tries);
        QFETCH(bool, message);
        Page page;
        page.launcher->refusals = refusals;
        // Whether a message was shown is judged by its id, which differs from this earlier one
        // only if a new message was posted.
        const auto before = page.world.container.read(transientMessageProvider).id;
        page.details().openUpgrade();
        QCOMPARE(page.launcher->opened.size(), tries);
        // Only the first try's address is compared, so the second way of opening is checked by
        // count alone.
        QCOMPARE(page.launcher->opened.first(), QUrl(AppConfig::webBaseUrl()));
        const TransientMessage shown = page.world.container.read(transientMessageProvider);
        QCOMPARE(shown.id != before, message);
        if (message)
            QCOMPARE(shown.text, QStringLiteral("Couldn't open the upgrade page"));
    }

    void theSecuritySwitchesChangeTheSettings()
    {
        Page page;
        auto &details = page.details();
        QVERIFY(!details.killSwitch());
        details.setKillSwitch(true);
        // The setter returns before the change has to be visible in the settings, so it is awaited
        // there before the controller's own value is read.
        QTRY_VERIFY(page.world.container.read(settingsProvider).killSwitch);
        QVERIFY(details.killSwitch());
        details.setAutoConnect(true);
        QTRY_VERIFY(page.world.container.read(settingsProvider).autoConnect);
        // The stored preference is checked too, as that is what a later run of the client starts
        // from.
        QCOMPARE(page.world.prefs->getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
    }

    void aChipSelectsItsServerAndToggles()
    {
        Page page;
        page.backend.on("GET /api/free/servers", 200,
            "{\"data\":[" + kServerJson
                + ",{\"id\":3,\"name\":\"US\",\"hostname\":\"us-3.vpn.test\",\"city\":"
                  "\"Dallas\",\"country_code\":\"US\",\"status\":\"active\",\"current_peers\":30,\"max_peers\":100}]}");
        auto &details = page.details();
        // Two servers come back but one chip is expected: server 7, which is also the free server
        // here, gets none.
        QTRY_COMPARE(details.chips().size(), 1);
        const QVariantMap chip = details.chips().first().toMap();
        QCOMPARE(chip.value(QStringLiteral("id")).toLongLong(), 3);
        // Server 3 has 30 of 100 peers, a load of 30 %, which gives 3 bars as in the load table
        // above.
        QCOMPARE(chip.value(QStringLiteral("bars")).toInt(), 3);
        QCOMPARE(chip.value(QStringLiteral("selected")).toBool(), false);

        details.chipTap(3);
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
        QCOMPARE(page.world.connection().connectedServer()->id, 3);
        QVERIFY(details.chips().first().toMap().value(QStringLiteral("selected")).toBool());
        QTRY_VERIFY(!details.networkIp().isEmpty());

        // Connected, a chip disconnects and only changes the selection.
        page.world.container.set(selectedServerProvider, std::optional<Server>(serverFrom(kServerJson)));
        details.chipTap(3);
        QTRY_COMPARE(page.world.state(), VpnConnectionState::disconnected);
        QCOMPARE(page.selected()->id, 3);
        // Still the one connect from the first tap, so the second tap did not reconnect after
        // disconnecting.
        QCOMPARE(page.backend.connects(), 1);
    }

    void theCardShowsTheRecommendationUntilOneIsSelected()
    {
        Page page(signedIn(QStringLiteral("free"), std::nullopt));
        auto &controller = page.controller();
        QTRY_VERIFY(controller.server().isValid());
        QCOMPARE(controller.server().value<Server>().id, 8);
        page.world.container.set(selectedServerProvider, std::optional<Server>(serverFrom(kServerJson)));
        // Read without waiting: the card has to follow a selection at once, and the selection wins
        // over the recommendation 8 that had already arrived.
        QCOMPARE(controller.server().value<Server>().id, 7);
        QCOMPARE(controller.serverCodeLine(), QStringLiteral("KE-7  ·  127.0.0.1"));
    }
};

// Supplies main() and runs the private slots as tests. The class is declared in a .cpp file, so
// its moc output has to be included after it.
QTEST_MAIN(TestConnectPage)
#include "tst_connect_page.moc"
