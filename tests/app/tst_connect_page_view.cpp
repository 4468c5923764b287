#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/settings_notifier.h"
#include "core/router.h"
#include "core/services/url_launcher.h"
#include "features/home/dial_image_provider.h"
#include "support/announcements.h"
#include "support/cap_world.h"

#include <QAccessible>
#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <cmath>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

class RecordingLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The connect page alone in a window of the client's size, on a scripted
// backend with a free session on server 7.
struct PageWindow
{
    explicit PageWindow(std::optional<AuthState> auth = std::nullopt, std::vector<Override> extra = {})
        : world(backend, std::move(auth), std::move(extra))
    {
        backend.on("GET /api/free/server", 200, "{\"server\":" + kServerJson + "}");
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &world.container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 720);
    }
    bool start(const QUrl &source = QUrl(QStringLiteral("qrc:/VeskVPN/features/home/VpnHomePage.qml")))
    {
        view.setSource(source);
        if (!view.errors().isEmpty())
            qWarning() << view.errors();
        view.show();
        return view.errors().isEmpty() && QTest::qWaitForWindowExposed(&view);
    }
    QQuickItem *item(const QString &name) { return findItem(view.rootObject(), name); }
    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // Clicks where the item is once layouts have settled (they settle when
    // the next frame is prepared).
    void clickItem(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY(QQuickTest::qWaitForPolish(&view, 2000));
        QTest::mouseClick(&view, Qt::LeftButton, {},
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    QQuickItem *button() { return item(QStringLiteral("connectButton")); }
    // Pulse, arcs, radar: which of the button's animations run.
    QList<bool> running()
    {
        QQuickItem *b = button();
        return {b->property("pulseRunning").toBool(), b->property("arcsRunning").toBool(),
            b->property("radarRunning").toBool()};
    }

    CapBackend backend;
    CapWorld world;
    QQuickView view;
};

// The side drawer in a window of its own, as the home shell hosts it.
struct DrawerWindow : PageWindow
{
    using PageWindow::PageWindow;
    bool start()
    {
        QFile file(dir.filePath(QStringLiteral("DrawerHost.qml")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("import QtQuick\nimport VeskVPN\nItem {\n    AppDrawer {}\n}\n");
        file.close();
        if (!PageWindow::start(QUrl::fromLocalFile(file.fileName())))
            return false;
        drawer = view.rootObject()->findChild<QObject *>(QStringLiteral("appDrawer"));
        return drawer && QMetaObject::invokeMethod(drawer, "open")
            && QTest::qWaitFor([this] { return drawer->property("opened").toBool(); }, 5000);
    }
    QQuickItem *entry(const QString &name)
    {
        return findItem(drawer->property("contentItem").value<QQuickItem *>(), name);
    }

    QTemporaryDir dir;
    QObject *drawer = nullptr;
};

// The connect button alone, scaled as the page scales it where the window is
// short.
struct ButtonWindow : PageWindow
{
    using PageWindow::PageWindow;
    bool start(qreal scale)
    {
        // The page's controller brings the button's images; here it is alone.
        view.engine()->addImageProvider(QString::fromLatin1(DialImageProvider::kId), new DialImageProvider);
        QFile file(dir.filePath(QStringLiteral("ButtonHost.qml")));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(
            QStringLiteral("import QtQuick\nimport VeskVPN\nRectangle {\n    color: Theme.surface\n"
                           "    ConnectionButton { objectName: \"button\"; anchors.centerIn: parent; scale: %1 }\n}\n")
                .arg(scale)
                .toUtf8());
        file.close();
        return PageWindow::start(QUrl::fromLocalFile(file.fileName()));
    }

    QTemporaryDir dir;
};

// How far a scaled drawing of the button strays from its full-size drawing
// scaled smoothly, around the face's edge: the mean of the largest channel
// difference of each pixel there, 0 to 255. A smooth edge stays close; one
// pixel-doubled into place leaves steps along the circle.
qreal edgeError(const QImage &scaled, const QImage &full, QPointF centre, qreal scale, qreal radius)
{
    QImage reference(full.size(), QImage::Format_ARGB32_Premultiplied);
    reference.fill(Qt::transparent);
    QPainter painter(&reference);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawImage(QPointF(0, 0), full.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    painter.end();
    const QImage drawn = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    qreal sum = 0;
    int count = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const qreal distance = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
            if (distance < radius - 3 || distance > radius + 3)
                continue;
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            sum += std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))});
            ++count;
        }
    }
    return count ? sum / count : 255;
}

} // namespace

// The connect page in a real window: the state's texts, and the button's
// animations running only in their states and only while the window shows.
class TestConnectPageView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Blocked, the page names the reason under the badge and offers
    // "Disconnect" beside the button that connects again.
    void theBlockedPageSaysWhyAndUnblocks()
    {
        PageWindow page;
        QVERIFY(page.start());
        QVERIFY(!page.item(QStringLiteral("connectionBlock"))->isVisible());
        page.world.container.set(connectionBlockProvider,
            std::optional<ConnectionBlock>(
                ConnectionBlock {ConnectionBlock::Reason::sessionEnded, QStringLiteral("The free session ended")}));
        QTRY_VERIFY(page.item(QStringLiteral("connectionBlock"))->isVisible());
        QCOMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("BLOCKED"));
        QCOMPARE(page.text(QStringLiteral("connectionBlockReason")), QStringLiteral("The free session ended"));
        page.clickItem(page.item(QStringLiteral("unblockButton")));
        QTRY_VERIFY(!page.item(QStringLiteral("connectionBlock"))->isVisible());
        QCOMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("NOT CONNECTED"));
        QCOMPARE(page.world.driver->stops, 1);
        QCOMPARE(page.world.read(connectionBlockProvider), std::nullopt);
    }

    void thePageFollowsTheConnection()
    {
        PageWindow page;
        QVERIFY(page.start());
        QCOMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("NOT CONNECTED"));
        QVERIFY(page.item(QStringLiteral("compactStatsRow")));
        QVERIFY(!page.item(QStringLiteral("connectionTimer"))->isVisible());
        // The start selects the free server, and the card shows it.
        QTRY_COMPARE(page.text(QStringLiteral("serverCardCodeLine")), QStringLiteral("KE-7  ·  127.0.0.1"));
        QCOMPARE(page.running(), QList<bool>({false, false, false}));

        page.world.driver->startTakes = 5s;
        QTest::mouseClick(&page.view, Qt::LeftButton, {},
            page.button()->mapToScene(QPointF(page.button()->width() / 2, page.button()->height() / 2)).toPoint());
        QTRY_COMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("CONNECTING…"));
        QTRY_COMPARE(page.running(), QList<bool>({true, true, true}));
        // From connecting to connected the radar turns on without a restart.
        QSignalSpy radarToggled(page.button(), SIGNAL(radarRunningChanged()));

        QTRY_COMPARE(page.world.driver->started.size(), 1); // the tunnel start is under way
        page.world.passTime(5s);
        QTRY_COMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("YOU ARE CONNECTED"));
        QTRY_COMPARE(page.running(), QList<bool>({false, false, true}));
        QCOMPARE(radarToggled.size(), 0);
        // The pulse stopped part way leaves the face at its own size.
        QTRY_COMPARE(page.item(QStringLiteral("connectButtonFace"))->scale(), 1.0);
        QVERIFY(page.item(QStringLiteral("connectionTimer"))->isVisible());
        // A free session counts from its grant, before the tunnel's 5 s.
        QCOMPARE(page.text(QStringLiteral("connectionElapsedText")), QStringLiteral("00:00:05"));
        page.world.passTime(60s);
        QTRY_COMPARE(page.text(QStringLiteral("connectionElapsedText")), QStringLiteral("00:01:05"));
        // A free session lasts the 60 minutes the backend granted it.
        QTRY_COMPARE(page.text(QStringLiteral("sessionRemainingText")), QStringLiteral("59 min left"));

        // Hidden, nothing moves; shown again, the radar turns again.
        page.view.hide();
        QTRY_COMPARE(page.running(), QList<bool>({false, false, false}));
        page.view.show();
        QTRY_COMPARE(page.running(), QList<bool>({false, false, true}));

        page.world.disconnect();
        QTRY_COMPARE(page.text(QStringLiteral("connectionStatusText")), QStringLiteral("NOT CONNECTED"));
        QTRY_COMPARE(page.running(), QList<bool>({false, false, false}));
        QVERIFY(!page.item(QStringLiteral("connectionTimer"))->isVisible());
    }

    // A screen reader hears each new connection state as it comes, not only
    // by finding the badge: the badge's notification comes into view with
    // each change (not with the state the page opens in).
    void theConnectionStateIsAnnounced()
    {
        PageWindow page;
        QVERIFY(page.start());
        Announcements announcements(page.item(QStringLiteral("connectionStatusBadgeAnnouncement")));
        QVERIFY(announcements.isNotification());
        QStringList &heard = announcements.heard;
        QTRY_COMPARE(page.text(QStringLiteral("serverCardCodeLine")), QStringLiteral("KE-7  ·  127.0.0.1"));
        QVERIFY(heard.isEmpty());

        page.world.driver->startTakes = 5s;
        page.clickItem(page.button());
        QTRY_COMPARE(heard, QStringList {QStringLiteral("CONNECTING…")});
        QTRY_COMPARE(page.world.driver->started.size(), 1);
        page.world.passTime(5s);
        QTRY_COMPARE(heard, (QStringList {QStringLiteral("CONNECTING…"), QStringLiteral("YOU ARE CONNECTED")}));
        page.world.disconnect();
        QTRY_COMPARE(heard,
            (QStringList {QStringLiteral("CONNECTING…"), QStringLiteral("YOU ARE CONNECTED"),
                QStringLiteral("DISCONNECTING…"), QStringLiteral("NOT CONNECTED")}));
    }

    // No server anywhere (the backend unreachable): the card offers the list
    // instead of an empty server with a star that would toggle nothing.
    void withoutAServerTheCardAsksToSelectOne()
    {
        PageWindow page;
        page.backend.on("GET /api/free/server", 500, QByteArray());
        page.backend.on("GET /api/servers/recommended", 500, QByteArray());
        QVERIFY(page.start());
        // Both lookups have failed.
        QTRY_VERIFY(std::any_of(page.backend.requests.cbegin(), page.backend.requests.cend(),
            [](const auto &seen) { return seen.path == QLatin1String("/api/free/server"); }));
        QQuickItem *empty = page.item(QStringLiteral("serverCardEmpty"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(page.text(QStringLiteral("serverCardEmpty")), QStringLiteral("Select Server"));
        QVERIFY(!page.item(QStringLiteral("serverCardFavourite"))->isVisible());
        QVERIFY(!page.item(QStringLiteral("serverCardTitle"))->isVisible());
        page.clickItem(page.item(QStringLiteral("serverCard")));
        QTRY_COMPARE(page.world.container.read(routerProvider)->current().path, QStringLiteral("/servers"));
    }

    void theDrawerShowsThePlanAndTheWayToSignIn_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("badge");
        QTest::newRow("signed out") << QString() << false << QStringLiteral("FREE");
        QTest::newRow("free account") << QStringLiteral("free") << true << QStringLiteral("FREE");
        QTest::newRow("premium account") << QStringLiteral("premium") << true << QStringLiteral("PREMIUM");
    }
    void theDrawerShowsThePlanAndTheWayToSignIn()
    {
        QFETCH(QString, plan);
        QFETCH(bool, signedIn);
        QFETCH(QString, badge);
        std::optional<AuthState> auth;
        if (signedIn)
            auth = vesk::test::signedIn(plan, std::nullopt);
        DrawerWindow window(auth, {isPremiumProvider.overrideWithValue(plan == QLatin1String("premium"))});
        QVERIFY(window.start());
        QCOMPARE(window.entry(QStringLiteral("drawerPlanText"))->property("text").toString(), badge);
        QCOMPARE(window.entry(QStringLiteral("drawerLogin"))->isVisible(), !signedIn);

        // An item closes the drawer and opens its screen.
        QQuickItem *settings = window.entry(QStringLiteral("drawerSettings"));
        QVERIFY(settings);
        QTest::mouseClick(&window.view, Qt::LeftButton, {},
            settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
        QTRY_COMPARE(window.world.container.read(routerProvider)->current().path, QStringLiteral("/settings"));
        QTRY_VERIFY(!window.drawer->property("visible").toBool());
    }

    // From the keyboard alone: the open drawer puts the focus on its first
    // item, Tab walks its items and stays inside it, Return opens the
    // focused one.
    void theDrawerIsWalkedFromTheKeyboard()
    {
        DrawerWindow window;
        QVERIFY(window.start());
        QVERIFY(QTest::qWaitForWindowActive(&window.view));
        const QStringList items {QStringLiteral("drawerSettings"), QStringLiteral("drawerChat"),
            QStringLiteral("drawerDevices"), QStringLiteral("drawerAbout"), QStringLiteral("drawerLogin")};
        const auto focusedName = [&] {
            QQuickItem *focused = window.view.activeFocusItem();
            return focused ? focused->objectName() : QString();
        };
        QTRY_COMPARE(focusedName(), items.first());
        QStringList order {focusedName()};
        for (int i = 0; i < items.size(); ++i) {
            QTest::keyClick(&window.view, Qt::Key_Tab);
            order << focusedName();
        }
        QCOMPARE(order, items + QStringList {items.first()});
        QTest::keyClick(&window.view, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(&window.view, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(window.view.activeFocusItem()->objectName(), QStringLiteral("drawerAbout"));

        QTest::keyClick(&window.view, Qt::Key_Return);
        QTRY_COMPARE(window.world.container.read(routerProvider)->current().path, QStringLiteral("/about"));
        QTRY_VERIFY(!window.drawer->property("visible").toBool());
    }

    // What a screen reader walks on the connect page says something: no
    // flag beside the country it stands for, no brand initial beside the
    // brand's name (a reader spells out "V" or "flag: Germany" for nothing),
    // and a card that opens something says it is a button.
    void theTreeHoldsNoDecoration()
    {
        PageWindow page;
        QVERIFY(page.start());
        QTRY_VERIFY(page.item(QStringLiteral("serverCardFavourite"))->isVisible());
        QStringList names;
        const auto walk = [&](const auto &self, QAccessibleInterface *node) -> void {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                if (!child)
                    continue;
                names << child->text(QAccessible::Name);
                self(self, child);
            }
        };
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&page.view);
        QVERIFY(root);
        walk(walk, root);
        QVERIFY(names.contains(QStringLiteral("Vesk VPN")));
        QVERIFY(names.contains(QStringLiteral("Kenya, Nairobi")));
        // The cards that open something are read as buttons, not as groups.
        for (const QString &card : {QStringLiteral("serverCard"), QStringLiteral("connectionDetailsButton")}) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(page.item(card));
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::Button);
        }
        for (const QString &name : std::as_const(names)) {
            const bool initial = name.size() == 1 && name.at(0).isLetter();
            // Flags are pairs of regional indicator letters (U+1F1E6 to U+1F1FF).
            const bool flag = !name.isEmpty() && name.toUcs4().first() >= 0x1F1E6 && name.toUcs4().first() <= 0x1F1FF;
            QVERIFY2(!initial && !flag, qPrintable(QStringLiteral("decoration in the tree: ") + name));
        }
    }

    // Screen readers read the home shell's tabs as page tabs and hear which
    // one is selected; the selection follows the current tab.
    void theTabsSayWhichIsSelected()
    {
        PageWindow window;
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("TabsHost.qml")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "import QtQuick\nimport VeskVPN\nItem {\n    HomeNavigationBar { width: 420; currentIndex: 2 }\n}\n");
        file.close();
        QVERIFY(window.start(QUrl::fromLocalFile(file.fileName())));
        const QStringList tabs {QStringLiteral("homeTab"), QStringLiteral("serversTab"), QStringLiteral("statsTab"),
            QStringLiteral("profileTab")};
        const QStringList names {
            QStringLiteral("Home"), QStringLiteral("Servers"), QStringLiteral("Stats"), QStringLiteral("Profile")};
        const auto selected = [&] {
            QStringList found;
            for (const QString &tab : tabs) {
                QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.item(tab));
                if (accessible && accessible->state().selected)
                    found << tab;
            }
            return found;
        };
        for (int i = 0; i < tabs.size(); ++i) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.item(tabs[i]));
            QVERIFY(accessible);
            QCOMPARE(accessible->role(), QAccessible::PageTab);
            QCOMPARE(accessible->text(QAccessible::Name), names[i]);
        }
        QCOMPARE(selected(), QStringList {QStringLiteral("statsTab")});
        window.item(QStringLiteral("homeNavigationBar"))->setProperty("currentIndex", 0);
        QCOMPARE(selected(), QStringList {QStringLiteral("homeTab")});
    }

    void tabWalksThePageInReadingOrder()
    {
        PageWindow page;
        QVERIFY(page.start());
        QTRY_VERIFY(page.item(QStringLiteral("serverCardFavourite"))->isVisible());
        page.item(QStringLiteral("homeMenuButton"))->forceActiveFocus();
        QStringList order {page.view.activeFocusItem()->objectName()};
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(&page.view, Qt::Key_Tab);
            order << page.view.activeFocusItem()->objectName();
        }
        QCOMPARE(order,
            QStringList({QStringLiteral("homeMenuButton"), QStringLiteral("homeCrownButton"),
                QStringLiteral("connectButton"), QStringLiteral("serverCard"), QStringLiteral("serverCardFavourite"),
                QStringLiteral("connectionDetailsButton")}));
        // Enter on the card opens the server list.
        page.item(QStringLiteral("serverCard"))->forceActiveFocus();
        QTest::keyClick(&page.view, Qt::Key_Return);
        QCOMPARE(page.world.container.read(routerProvider)->current().path, QStringLiteral("/servers"));
    }

    void anIdlePageDrawsNoFrames()
    {
        PageWindow page;
        QVERIFY(page.start());
        QTRY_VERIFY(page.world.read(selectedServerProvider).has_value());
        QTest::qWait(300); // the first frames and the card's update
        int frames = 0;
        QObject::connect(&page.view, &QQuickWindow::frameSwapped, &page.view, [&frames] { ++frames; });
        QTest::qWait(1000);
        QCOMPARE(frames, 0);
        // Connected, the radar turns: frames keep coming.
        page.world.connectTo(serverFrom(kServerJson));
        QTRY_VERIFY(frames > 5);
    }

    void theSheetSwitchesSettingsAndOffersTheUpgrade()
    {
        auto launcher = std::make_shared<RecordingLauncher>();
        PageWindow page(std::nullopt, {urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(launcher))});
        QVERIFY(page.start());
        // The sheet is built when first opened.
        QVERIFY(!page.view.rootObject()->findChild<QObject *>(QStringLiteral("connectionDetailsSheet")));
        page.clickItem(page.item(QStringLiteral("connectionDetailsButton")));
        QObject *sheet = page.view.rootObject()->findChild<QObject *>(QStringLiteral("connectionDetailsSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        sheet->setProperty("share", 0.92); // as dragged up: every row in sight
        const auto inSheet
            = [&](const QString &name) { return findItem(sheet->property("contentItem").value<QQuickItem *>(), name); };
        // Without chips the quick-connect row takes no space.
        QVERIFY(!inSheet(QStringLiteral("quickConnectList"))->isVisible());

        page.clickItem(inSheet(QStringLiteral("killSwitchToggle")));
        QTRY_VERIFY(page.world.read(settingsProvider).killSwitch);
        QVERIFY(!page.world.read(settingsProvider).autoConnect);
        page.clickItem(inSheet(QStringLiteral("killSwitchToggle")));
        QTRY_VERIFY(!page.world.read(settingsProvider).killSwitch);

        page.clickItem(inSheet(QStringLiteral("adBlockerToggle")));
        QCOMPARE(launcher->opened, QList<QUrl>({QUrl(AppConfig::webBaseUrl())}));

        // The crown: a free user is offered the purchase page.
        QMetaObject::invokeMethod(sheet, "close");
        QTRY_VERIFY(!sheet->property("visible").toBool()); // after its closing transition
        page.clickItem(page.item(QStringLiteral("homeCrownButton")));
        QCOMPARE(launcher->opened.last(), QUrl(ApiConfig::buyTokenUrl()));
    }

    void theSheetIsDraggedBetweenItsBounds_data()
    {
        QTest::addColumn<int>("by");
        QTest::addColumn<double>("share");
        QTest::newRow("up a little") << -72 << 0.72;
        QTest::newRow("far up") << -600 << 0.92;
        QTest::newRow("far down") << 600 << 0.4;
    }
    void theSheetIsDraggedBetweenItsBounds()
    {
        QFETCH(int, by);
        QFETCH(double, share);
        PageWindow page;
        QVERIFY(page.start());
        page.clickItem(page.item(QStringLiteral("connectionDetailsButton")));
        QObject *sheet = page.view.rootObject()->findChild<QObject *>(QStringLiteral("connectionDetailsSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(sheet->property("share").toDouble(), 0.62);
        QVERIFY(QQuickTest::qWaitForPolish(&page.view, 2000));
        QQuickItem *handle
            = findItem(sheet->property("contentItem").value<QQuickItem *>(), QStringLiteral("connectionDetailsHandle"));
        QVERIFY(handle);
        QPoint at = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        QTest::mousePress(&page.view, Qt::LeftButton, {}, at);
        for (int step = 1; step <= 12; ++step)
            QTest::mouseMove(&page.view, at + QPoint(0, by * step / 12), 10);
        QTest::mouseRelease(&page.view, Qt::LeftButton, {}, at + QPoint(0, by), 10);
        QVERIFY2(qAbs(sheet->property("share").toDouble() - share) < 0.01,
            qPrintable(QString::number(sheet->property("share").toDouble())));
    }

    // Where the window is short the page draws the button smaller, a press
    // shrinks it and a pulse grows it. Without a GPU the window draws with
    // the software renderer, which pixel-doubles a scaled rounded rectangle:
    // the face's edge must stay as smooth as at its own size.
    void theFaceStaysRoundAtEveryScale_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("pressed") << 0.96;
        QTest::newRow("a short window") << 0.85;
        QTest::newRow("a very short window") << 0.7;
        QTest::newRow("the pulse at its largest") << 1.06;
    }

    void theFaceStaysRoundAtEveryScale()
    {
        QFETCH(qreal, scale);
        const auto draw = [](qreal factor, QImage *image, QPointF *centre, qreal *diameter) {
            ButtonWindow window;
            QVERIFY(window.start(factor));
            QQuickItem *button = window.item(QStringLiteral("button"));
            QVERIFY(button);
            QVERIFY(QQuickTest::qWaitForPolish(&window.view, 2000));
            // What is tested is the software renderer's drawing (the headless
            // platform draws with it).
            QCOMPARE(window.view.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
            *image = window.view.grabWindow();
            *centre
                = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)) * image->devicePixelRatio();
            *diameter = button->property("diameter").toReal() * image->devicePixelRatio();
        };
        QImage full, scaled;
        QPointF centre;
        qreal diameter = 0;
        draw(1.0, &full, &centre, &diameter);
        draw(scale, &scaled, &centre, &diameter);
        QVERIFY(!full.isNull() && !scaled.isNull());
        const qreal error = edgeError(scaled, full, centre, scale, diameter / 2 * scale);
        QVERIFY2(error < 3, qPrintable(QStringLiteral("the edge differs by %1 on average").arg(error)));
    }

    void aBusyButtonTakesNoKeyPress()
    {
        PageWindow page;
        QVERIFY(page.start());
        QTRY_VERIFY(page.world.read(selectedServerProvider).has_value());
        page.world.driver->startTakes = 5s;
        page.button()->forceActiveFocus();
        QTest::keyClick(&page.view, Qt::Key_Space);
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connecting);
        const int stops = page.world.driver->stops;
        QTest::keyClick(&page.view, Qt::Key_Return);
        page.world.settle();
        QCOMPARE(page.world.state(), VpnConnectionState::connecting);
        QCOMPARE(page.world.driver->stops, stops);
        QTRY_COMPARE(page.world.driver->started.size(), 1);
        page.world.passTime(5s);
        QTRY_COMPARE(page.world.state(), VpnConnectionState::connected);
    }
};

QTEST_MAIN(TestConnectPageView)
#include "tst_connect_page_view.moc"
