#include "core/desktop/tray_controller.h"
#include "core/desktop/tray_presentation.h"
#include "core/desktop/window_manager.h"
#include "core/providers/connection_notifier.h"
#include "support/await_task.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTest>

using namespace vesk;

Q_DECLARE_METATYPE(VpnConnectionState)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("—separator—") : action->text());
    return texts;
}

QAction *actionNamed(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

struct Fixture
{
    Fixture() : window(new QQuickWindow), manager(window), tray(container, &icon, &manager)
    {
        window->resize(420, 760);
        window->show();
        vesk::test::awaitTask(tray.init());
    }
    ProviderContainer container;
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
        QTest::newRow("connected, empty city") << VpnConnectionState::connected << std::optional<QString>(QString())
                                               << "assets/icons/tray_connected.png" << u"Vesk VPN \u2014 Connected"_qs;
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

    void initShowsDisconnectedAndBuildsTheMenu()
    {
        Fixture f;
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Disconnected"_qs);
        QCOMPARE(menuTexts(f.tray.menu()),
            (QStringList {QStringLiteral("Connect"), QStringLiteral("Show Vesk VPN"), QStringLiteral("—separator—"),
                QStringLiteral("Quit")}));
        QVERIFY(f.manager.preventClose());
    }

    void trayFollowsTheConnectionState()
    {
        Fixture f;
        auto &connection = f.container.notifier(connectionStateProvider);
        connection.setConnectionState(VpnConnectionState::connecting);
        QCOMPARE(f.icon.toolTip(), u"Vesk VPN \u2014 Connecting\u2026"_qs);
        QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Connect"));
        connection.setConnectionState(VpnConnectionState::connected);
        QCOMPARE(f.tray.presentation().iconAsset, QStringLiteral("assets/icons/tray_connected.png"));
        QCOMPARE(f.tray.menu()->actions().first()->text(), QStringLiteral("Disconnect"));
    }

    void closingKeepsTheProcessAndTheWindowReachable()
    {
        Fixture f;
        f.window->close();
        QCoreApplication::processEvents();
        QVERIFY(f.window); // not destroyed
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
        actionNamed(f.tray.menu(), QStringLiteral("Quit"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.window, 5000);
        QVERIFY(!f.manager.preventClose());
    }
};

QTEST_MAIN(TestTrayController)
#include "tst_tray_controller.moc"
