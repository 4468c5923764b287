#include "core/desktop/window_manager.h"
#include "support/await_task.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

// How the window manager places the client's window on the screen it
// opens on.
class TestWindowManager : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The window opens centred at its size where the screen has room for
    // it; on a smaller screen (a short laptop panel, a desktop scaled up)
    // it takes what the screen offers, so that its own title strip and its
    // bottom row stay on the screen, and keeps that size fixed.
    void theWindowFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("beyond"); // how far the asked size exceeds the screen
        QTest::addColumn<bool>("fits");
        QTest::newRow("room to spare") << QSize(-200, -100) << true;
        QTest::newRow("exactly the screen") << QSize(0, 0) << true;
        QTest::newRow("taller than the screen") << QSize(-200, 160) << false;
        QTest::newRow("wider and taller") << QSize(300, 160) << false;
    }

    void theWindowFitsTheScreen()
    {
        QFETCH(QSize, beyond);
        QFETCH(bool, fits);
        QQuickWindow window;
        WindowManager manager(&window);
        awaitTask(manager.ensureInitialized());
        QScreen *screen = window.screen();
        QVERIFY(screen);
        const QRect room = screen->availableGeometry();
        const QSize asked = room.size() + beyond;
        bool applied = false;
        awaitTask(manager.waitUntilReadyToShow(WindowOptions {QStringLiteral("Vesk VPN"), asked}, [&] {
            applied = true;
            manager.setResizable(false);
        }));
        QTRY_VERIFY(applied);

        const QSize expected = fits ? asked : asked.boundedTo(room.size());
        QCOMPARE(window.size(), expected);
        QCOMPARE(window.minimumSize(), expected);
        QCOMPARE(window.maximumSize(), expected);
        QVERIFY2(room.contains(window.geometry()),
            qPrintable(QStringLiteral("window at %1,%2 %3x%4 on a screen of %5x%6")
                           .arg(window.x())
                           .arg(window.y())
                           .arg(window.width())
                           .arg(window.height())
                           .arg(room.width())
                           .arg(room.height())));
        QCOMPARE(window.geometry().center(), room.center());
    }
};

QTEST_MAIN(TestWindowManager)
#include "tst_window_manager.moc"
