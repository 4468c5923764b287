/*
 * Checks what the tray shows for each connection state and what its menu, closing the window and
 * quitting do. Two tests call trayPresentation as a plain function; the others build a Fixture,
 * which joins a scripted backend, a connection world and a window to one TrayController, then act
 * through the menu or the world and read the icon, the menu and the driver's counters. The
 * driver's delays run on the world's clock, so a test can stay in connecting or disconnecting
 * until it advances the time. The recommended server is Lagos, id 8, while servers picked by a
 * test are Nairobi, id 7, so the connected id tells which way a connection was made.
 */
#include "core/desktop/tray_controller.h"
#include "core/desktop/tray_presentation.h"
#include "core/desktop/window_manager.h"
#include "core/providers/connection_notifier.h"
#include "support/connection_world.h"
#include "support/scripted_backend.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>

using namespace vesk;

// QTest::addColumn and QFETCH need these types known to the meta-type system. The macro has to
// stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(VpnConnectionState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A separator has no useful text of its own, so it gets a marker; comparing the list then checks
// its position as well.
QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—separator—") : action->text());
    return texts;
}

// Returns the first action whose whole text matches, or null when there is none, so the caller has
// to check before using it.
QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

const QByteArray kNairobi = R"({"id":7,"name":"Kenya Nairobi","hostname":"ke-7.vpn.test","public_ip":"127.0.0.1",
    "city":"Nairobi","country_code":"KE","status":"active","current_peers":1,"max_peers":100})";
const QByteArray kLagos = R"({"id":8,"name":"Lagos","hostname":"ng-8.vpn.test","public_ip":"127.0.0.1",
    "city":"Lagos","country_code":"NG","status":"active","current_peers":1,"max_peers":100})";

// Text that is not valid JSON gives an empty object here and no error, so a slip in the constants
// above shows up only as missing fields.
Server serverFrom(const QByteArray &json)
{
    return Server::fromJson(QJsonDocument::fromJson(json).object());
}

struct Backend : vesk::test::ScriptedBackend
{
    // Scripts a success for the connect, disconnect and recommendation calls. A test can script a
    // path again to change its answer, as connectWithoutARecommendationDoesNothing does with a
    // 503.
    Backend()
    {
        on("POST /api/free/connect", 200,
            R"({"data":{"config":"[Interface]\nAddress = 10.1.0.2/32\n","session_token":"t"}})");
        on("POST /api/free/disconnect", 200, R"({"success":true})");
        on("GET /api/servers/recommended", 200, "{\"data\":" + kLagos + "}");
    }
};

// The order of the members matters, as they are built from top to bottom: the world needs the
// backend's address, the manager needs the window, and the tray takes the container, the icon and
// the manager. Destruction runs the other way, so the tray goes before everything it points to.
struct Fixture
{
    Fixture()
        : world(backend.baseUrl()), window(new QQuickWindow), manager(window), tray(world.container, &icon, &manager)
    {
        window->resize(420, 760);
        window->show();
        tray.init();
    }
    // Returns void because QVERIFY2 leaves the function with a plain return. On a missing action
    // that return ends only this helper, with the failure recorded, and the calling test goes on.
    void trigger(const QString &text)
    {
        QAction *action = actionNamed(tray.menu(), text);
        QVERIFY2(action, qPrintable(text));
        action->trigger();
    }
    Backend backend;
    vesk::test::ConnectionWorld world;
    // Becomes null when the window is destroyed, which is how the quit tests see that it is gone.
    QPointer<QQuickWindow> window;
    WindowManager manager;
    QSystemTrayIcon icon;
    TrayController tray;
};

} // namespace

class TestTrayController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void presentation_data()
    {
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<std::optional<QString>>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip");
        const std::optional<QString> none;
        QTest::newRow("disconnected") << VpnConnectionState::disconnected << none
                                      << "assets/icons/tray_disconnected.png" << u"Vesk VPN \u2014 Disconnected"_qs;
        QTest::newRow("connecting") << VpnConnectionState::connecting << none << "assets/icons/tray_connecting.png"
                                    << u"Vesk VPN \u2014 Connecting\u2026"_qs;
        QTest::newRow("connected with city")
            << VpnConnectionState::connected << std::optional<QString>(QStringLiteral("Nairobi"))
            << "assets/icons/tray_connected.png" << u"Vesk VPN \u2014 Connected \u00b7 Nairobi"_qs;
        QTest::newRow("connected without city") << VpnConnectionState::connected << none
                                                << "assets/icons/tray_connected.png" << u"Vesk VPN \u2014 Connected"_qs;
        // An empty city counts as none, so the tooltip ends after "Connected" without a dangling
        // dot.
        QTest::newRow("connected, empty city") << VpnConnectionState::connected << std::optional<QString>(QString())
                                               << "assets/icons/tray_connected.png" << u"Vesk VPN \u2014 Connected"_qs;
        // Disconnecting has no picture of its own and uses the connecting one; only the tooltip
        // tells them apart.
        QTest::newRow("disconnecting") << VpnConnectionState::disconnecting << none
                                       << "assets/icons/tray_connecting.png"
                                       << u"Vesk VPN \u2014 Disconnecting\u2026"_qs;
    }

    void presentation()
    {
        QFETCH(VpnConnectionState, state);
        QFETCH(std::optional<QString>, label);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);
        const TrayPresentation p = trayPresentation(state, label);
        QCOMPARE(p.iconAsset, icon);
        QCOMPARE(p.tooltip, tooltip);
        QVERIFY2(!QIcon(QStringLiteral(":/") + icon).isNull(), "the icon asset is missing from the resources");
    }

    // A block shows only while nothing is under way: a connect or a
    // disconnect says more at that moment.
    void aBlockShowsItsReason_data()
    {
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tooltip");
        QTest::newRow("disconnected") << VpnConnectionState::disconnected << "assets/icons/tray_blocked.png"
                                      << u"Vesk VPN \u2014 Blocked: The free session ended"_qs;
        QTest::newRow("connecting") << VpnConnectionState::connecting << "assets/icons/tray_connecting.png"
                                    << u"Vesk VPN \u2014 Connecting\u2026"_qs;
        QTest::newRow("disconnecting") << VpnConnectionState::disconnecting << "assets/icons/tray_connecting.png"
                                       << u"Vesk VPN \u2014 Disconnecting\u2026"_qs;
    }

    void aBlockShowsItsReason()
    {
        QFETCH(VpnConnectionState, state);
        QFETCH(QString, icon);
        QFETCH(QString, tooltip);
        const TrayPresentation p
            = trayPresentation(state, std::nullopt, std::optional<QString>(QStringLiteral("The free session ended")));
        QCOMPARE(p.iconAsset, icon);
        QCOMPARE(p.tooltip, tooltip);
        QVERIFY2(!QIcon(QStringLiteral(":/") + icon).isNull(), "the icon asset is missing from the resources");
        const QIcon drawn(QStringLiteral(":/") + icon);
        Q_UNUSED(drawn);
        // chopped(4) removes ".png", so tray_blocked.png leads to tray_blocked_16.png and so on. A
        // file missing from the resources loads as a null image of size 0 by 0 and fails the
        // comparison.
        for (const int size : {16, 22, 24, 32, 48, 96, 128}) {
            const QString file = QStringLiteral(":/") + icon.chopped(4) + QStringLiteral("_%1.png").arg(size);
            QCOMPARE(QImage(file).size(), QSize(size, size));
        }
    }

    // Blocked, the menu names the reason and both ways out.
    void theBlockedMenuOffersBothWaysOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("connect again") << QStringLiteral("Connect again");
        QTest::newRow("disconnect") << QStringLiteral("Disconnect");
    }

    void theBlockedMenuOffersBothWaysOut()
    {
        QFETCH(QString, way);
        Fixture f;
        f.world.container.set(connectionBlockProvider,
            std::optional<ConnectionBlock>(ConnectionBlock {
                ConnectionBlock::Reason::connectionLost, QStringLiteral("The connection to the server was lost")}));
        // Compared without waiting: the tray has to follow a provider change within the set() call
        // itself.
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Blocked: The connection to the server was lost"_qs);
        QCOMPARE(f.tray.presentation().iconAsset, QStringLiteral("assets/icons/tray_blocked.png"));
        QCOMPARE(menuTexts(f.tray.menu()),
            (QStringList {QStringLiteral("The connection to the server was lost"), QStringLiteral("Connect again"),
                QStringLiteral("Disconnect"), QStringLiteral("Show Vesk VPN"), QStringLiteral("—separator—"),
                QStringLiteral("Quit")}));
        // The reason is information and not a command, so its entry is disabled.
        QVERIFY(!f.tray.menu()->actions().first()->isEnabled());

        f.trigger(way);
        if (way == QLatin1String("Disconnect")) {
            QTRY_COMPARE(f.world.read(connectionBlockProvider), std::nullopt);
            QCOMPARE(f.world.driver->stops, 1);
            QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Disconnected"_qs);
            QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Connect"));
            return;
        }
        QTRY_COMPARE(f.world.state(), VpnConnectionState::connected);
        // The test selects no server, so connecting again leads to the recommended one.
        QCOMPARE(f.world.connection().connectedServer()->id, 8);
        QCOMPARE(f.world.driver->stops, 0); // replaced, never removed first
        QCOMPARE(f.world.read(connectionBlockProvider), std::nullopt);
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connected \u00b7 Lagos"_qs);
    }

    void initShowsDisconnectedAndBuildsTheMenu()
    {
        Fixture f;
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Disconnected"_qs);
        QCOMPARE(menuTexts(f.tray.menu()),
            (QStringList {QStringLiteral("Connect"), QStringLiteral("Show Vesk VPN"), QStringLiteral("—separator—"),
                QStringLiteral("Quit")}));
        // From init() on, closing the window no longer ends it; Quit lifts this again, as
        // quitDestroysTheWindow checks.
        QVERIFY(f.manager.preventClose());
    }

    // Panels ask for their icon size times the desktop's scale: 16 to 24 px
    // plain, up to 96 and 128 px on screens scaled to 200 % to 400 %. Each
    // such size has a picture drawn for it rather than one stretched or
    // squeezed from another size, which blurs; the sizes agree on the look.
    void theIconIsDrawnForEveryPanelSize()
    {
        Fixture f;
        const QIcon icon = f.icon.icon();
        const QList<QSize> drawn = icon.availableSizes();
        // The reference point is half the width across and an eighth of the height down, (32, 8)
        // at 64 px. The loop uses the same proportions: (8, 2) at 16 px and (64, 16) at 128 px.
        const QColor disc = icon.pixmap(QSize(64, 64)).toImage().pixelColor(32, 8);
        for (const int size : {16, 22, 24, 32, 48, 64, 96, 128}) {
            // Checked before the pixmap is taken, because QIcon can scale a larger picture down to
            // the requested size, and the image size alone would not show that.
            QVERIFY2(drawn.contains(QSize(size, size)), qPrintable(QStringLiteral("no %1 px picture").arg(size)));
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // The disc's colour above the shield, and clear corners.
            const QColor above = image.pixelColor(size / 2, size / 8);
            // Compares the hue with a tolerance of 4 and not the exact colour, since the shade of
            // one pixel may vary between separately drawn sizes. The alpha limit rules out a
            // transparent pixel.
            QVERIFY2(above.alpha() > 200 && qAbs(above.hue() - disc.hue()) <= 4,
                qPrintable(QStringLiteral("%1 px: %2").arg(size).arg(above.name(QColor::HexArgb))));
            QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
        }
    }

    void trayFollowsTheConnectionState()
    {
        Fixture f;
        // Holds the start for one second of the world's clock, which keeps the state at connecting
        // until the test advances it.
        f.world.driver->startTakes = std::chrono::seconds(1);
        auto connecting = f.world.connection().connect(serverFrom(kNairobi));
        QTRY_COMPARE(f.world.driver->started.size(), 1);
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connecting\u2026"_qs);
        QCOMPARE(f.tray.presentation().iconAsset, QStringLiteral("assets/icons/tray_connecting.png"));
        QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Connect"));
        f.trigger(QStringLiteral("Connect")); // no effect while connecting
        // Has to come before the await: the start ends only when the clock moves, and nothing else
        // moves it.
        f.world.clock->advance(std::chrono::seconds(1));
        vesk::test::awaitTask(std::move(connecting));

        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connected \u00b7 Nairobi"_qs);
        QCOMPARE(f.tray.presentation().iconAsset, QStringLiteral("assets/icons/tray_connected.png"));
        QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Disconnect"));
        // Still Nairobi. Had the Connect triggered on the way taken effect, it would have gone to
        // the recommended server, id 8.
        QCOMPARE(f.world.connection().connectedServer()->id, 7);

        f.trigger(QStringLiteral("Disconnect"));
        QTRY_COMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Disconnected"_qs);
        QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Connect"));
    }

    void aServerWithoutACityLeavesTheTooltipBare()
    {
        Fixture f;
        Server server = serverFrom(kNairobi);
        // The server keeps its name, "Kenya Nairobi", so a bare tooltip also shows that the name
        // does not stand in for the city.
        server.city.clear();
        f.world.connectTo(server);
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connected"_qs);
    }

    void connectGoesToTheRecommendedServer()
    {
        Fixture f;
        // Selects Nairobi on purpose: ending up at id 8 shows that the tray's Connect passes over
        // the selection.
        f.world.container.set(selectedServerProvider, std::optional(serverFrom(kNairobi)));
        f.trigger(QStringLiteral("Connect"));
        QTRY_COMPARE(f.world.state(), VpnConnectionState::connected);
        QCOMPARE(f.world.connection().connectedServer()->id, 8);
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connected \u00b7 Lagos"_qs);
    }

    void connectWithoutARecommendationDoesNothing()
    {
        Fixture f;
        f.backend.on("GET /api/servers/recommended", 503, R"({"message":"offline"})");
        f.trigger(QStringLiteral("Connect"));
        QTRY_VERIFY(!f.backend.requests.isEmpty());
        // The failed request has arrived by now; the extra 50 ms leave time for a connect call
        // that must not follow. The count of 1 then covers the recommendation alone.
        QTest::qWait(50);
        QCOMPARE(f.world.state(), VpnConnectionState::disconnected);
        QCOMPARE(f.backend.requests.size(), 1);
        QCOMPARE(f.world.driver->stops, 0);
    }

    void closingKeepsTheProcessAndTheWindowReachable()
    {
        Fixture f;
        f.window->close();
        QCoreApplication::processEvents();
        QVERIFY(f.window); // not destroyed
        // Which branch runs depends on the desktop the test runs on. In both, Show Vesk VPN has to
        // bring the window back.
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(!f.window->isVisible());
        } else {
            // No tray to bring it back from: the window is minimised, not hidden.
            QVERIFY(f.window->isVisible());
            QVERIFY(f.window->windowStates() & Qt::WindowMinimized);
        }

        actionNamed(f.tray.menu(), QStringLiteral("Show Vesk VPN"))->trigger();
        QVERIFY(f.window->isVisible());
        QVERIFY(!(f.window->windowStates() & Qt::WindowMinimized));
    }

    void quitDestroysTheWindow()
    {
        Fixture f;
        f.trigger(QStringLiteral("Quit"));
        // The window is not destroyed inside trigger(), so its end is awaited.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window, 5000);
        QVERIFY(!f.manager.preventClose());
        QCOMPARE(f.world.driver->stops, 0); // nothing to disconnect
    }

    void quitWhileConnectedDisconnectsFirst_data()
    {
        QTest::addColumn<bool>("stopFails");
        QTest::newRow("stop succeeds") << false;
        QTest::newRow("stop fails") << true;
    }

    void quitWhileConnectedDisconnectsFirst()
    {
        QFETCH(bool, stopFails);
        Fixture f;
        f.world.connectTo(serverFrom(kNairobi));
        // Connecting may already have counted stops, so the later check is relative to this
        // number.
        const int stops = f.world.driver->stops;
        // Keeps the state at disconnecting until the clock moves, so the test can see that the
        // window outlives the tunnel's stop.
        f.world.driver->stopTakes = std::chrono::seconds(1);
        if (stopFails)
            f.world.driver->stopFailure = QStringLiteral("Failed to stop VPN tunnel: Disconnect cancelled");
        f.trigger(QStringLiteral("Quit"));
        QTRY_COMPARE(f.world.state(), VpnConnectionState::disconnecting);
        QVERIFY(f.window); // still there while the tunnel stops
        // Announced before the clock moves, because the message comes out while the stop fails. Qt
        // Test also fails the test if an announced message does not appear.
        if (stopFails)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Disconnect failed: ")));
        f.world.clock->advance(std::chrono::seconds(1));
        // Holds in both rows: a failed stop must not keep the app from quitting.
        QTRY_VERIFY_WITH_TIMEOUT(!f.window, 5000);
        QCOMPARE(f.world.driver->stops, stops + 1);
        QCOMPARE(f.world.state(), VpnConnectionState::disconnected);
    }
};

// QMenu and QSystemTrayIcon need a QApplication, which QTEST_MAIN creates when Qt Widgets is
// linked.
QTEST_MAIN(TestTrayController)
#include "tst_tray_controller.moc"
