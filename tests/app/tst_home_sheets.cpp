/*
 * Opens the home screen's QML sheets and their items in a window and works them as a user would,
 * by click and by Tab key. A test loads QML given as text into a ScreenWindow built over a fresh
 * ProviderContainer and finds items by objectName. It then checks the harness's properties, the
 * focus or the window's picture. Sheets and focus may need several turns of the event loop to
 * change, so the waits for them poll with the QTRY macros.
 */
#include "core/providers/provider_container.h"
#include "support/screen_window.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace vesk;
using vesk::test::ScreenWindow;
using vesk::test::stronglyChangedPixels;

namespace {

// A sheet opened in a window of the client's size; the test records what
// it reports.
const QByteArray kHarness = "import QtQuick\n"
                            "import VeskVPN\n"
                            "Item {\n"
                            "  property var log: []\n"
                            "  property bool paywallOpen: paywall.opened\n"
                            "  property bool continueOpen: continueSheet.opened\n"
                            "  SoftPaywallSheet { id: paywall\n"
                            "    onUpgradeRequested: log = log.concat(['upgrade'])\n"
                            "    onClosed: log = log.concat(['paywall closed']) }\n"
                            "  SessionContinuePremiumSheet { id: continueSheet\n"
                            "    onChosen: choice => log = log.concat([choice]) }\n"
                            "  function openPaywall() { paywall.open() }\n"
                            "  function openContinue() { continueSheet.open() }\n"
                            "}\n";

// Reads the harness's log afresh at each call, which lets QTRY_COMPARE poll it. The entries keep
// the order in which they were reported, so comparing the list also checks that order and that
// nothing was reported twice.
QStringList logOf(ScreenWindow &screens)
{
    return screens.view.rootObject()->property("log").toStringList();
}

} // namespace

// The upgrade and continue sheets: what each button reports and whether the
// sheet closes itself.
class TestHomeSheets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void softPaywallButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("log");
        // Only this button gives two entries, and the upgrade must come before the closing: the
        // same two in the other order would fail the comparison.
        QTest::newRow("create account on web")
            << "softPaywallCreateAccountButton" << QStringList {"upgrade", "paywall closed"};
        QTest::newRow("continue free") << "softPaywallContinueFreeButton" << QStringList {"paywall closed"};
        QTest::newRow("dismiss") << "softPaywallDismissButton" << QStringList {"paywall closed"};
    }

    void softPaywallButtons()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, log);
        // Declared before the window and so destroyed after it, which keeps the container alive
        // for as long as the QML that uses it.
        ProviderContainer container;
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml(kHarness));
        QMetaObject::invokeMethod(screens.view.rootObject(), "openPaywall");
        QTRY_VERIFY(screens.view.rootObject()->property("paywallOpen").toBool());
        QVERIFY(screens.item(QStringLiteral("softPaywallTitle")));
        QVERIFY(screens.click(button));
        QTRY_COMPARE(logOf(screens), log);
        QTRY_VERIFY(!screens.view.rootObject()->property("paywallOpen").toBool());
    }

    void theContinueSheetOnlyReportsTheChoice_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("choice");
        QTest::newRow("go premium") << "goPremiumButton"
                                    << "premium";
        QTest::newRow("continue free") << "continueFreeButton"
                                       << "continueFree";
    }

    void theContinueSheetOnlyReportsTheChoice()
    {
        QFETCH(QString, button);
        QFETCH(QString, choice);
        ProviderContainer container;
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml(kHarness));
        QMetaObject::invokeMethod(screens.view.rootObject(), "openContinue");
        QTRY_VERIFY(screens.view.rootObject()->property("continueOpen").toBool());
        QVERIFY(screens.click(button));
        QTRY_COMPARE(logOf(screens), QStringList {choice});
        // The harness leaves the sheet alone after a choice. The pause gives a sheet that wrongly
        // closes itself time to do so; checked at once, it might still count as open.
        QTest::qWait(300);
        QVERIFY(screens.view.rootObject()->property("continueOpen").toBool()); // the shell closes it
    }

    // The quick-connect chips run past the sheet's edge: one reached with
    // Tab or Shift+Tab is scrolled into sight, not focused out of view.
    void aChipReachedFromTheKeyboardIsInView()
    {
        ProviderContainer container;
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml("import QtQuick\nimport VeskVPN\n"
                                "Item { QuickConnectRow { width: 300; "
                                "chips: [0, 1, 2, 3, 4, 5].map(i => ({ id: i, country: 'Country ' + i, "
                                "city: 'City', flag: '', bars: 2, gradeColor: 'green', selected: false })) } }\n"));
        QVERIFY(QTest::qWaitForWindowActive(&screens.view));
        QQuickItem *list = screens.item(QStringLiteral("quickConnectList"));
        QVERIFY(list);
        // Checks the focus first and then the place: the chip's rectangle is taken into the list's
        // coordinates, where sight runs from 0 to the list's width. A chip whose left edge is at
        // -12 fails, and so does one whose right edge is one pixel past the width; only a chip
        // wholly inside passes.
        const auto inView = [&](int index) {
            QQuickItem *chip = screens.item(QStringLiteral("quickConnectChip%1").arg(index));
            if (!chip || !chip->hasActiveFocus())
                return false;
            const QRectF area = chip->mapRectToItem(list, QRectF(0, 0, chip->width(), chip->height()));
            return area.left() >= 0 && area.right() <= list->width();
        };
        screens.item(QStringLiteral("quickConnectSeeAll"))->forceActiveFocus(Qt::TabFocusReason);
        for (int index = 0; index < 6; ++index) {
            QTest::keyClick(&screens.view, Qt::Key_Tab);
            QTRY_VERIFY2(inView(index),
                qPrintable(QStringLiteral("chip %1 out of view, focus on %2")
                               .arg(index)
                               .arg(screens.view.activeFocusItem()->objectName())));
        }
        // After the first loop the focus is on chip 5, so the first step back lands on chip 4.
        // Shift+Tab is sent as Key_Backtab with the Shift modifier, the form in which Qt delivers
        // that combination.
        for (int index = 4; index >= 0; --index) {
            QTest::keyClick(&screens.view, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY2(inView(index), qPrintable(QStringLiteral("chip %1 out of view").arg(index)));
        }
    }

    // The sheet's toggles and chips show the keyboard focus plainly: the
    // picture of the item changes strongly along its whole width.
    void theSheetsItemsShowTheFocus_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::newRow("security toggle") << QByteArray(
            "SecurityToggle { objectName: 'subject'; width: 380; title: 'Kill Switch'; value: true }");
        QTest::newRow("quick-connect chip")
            << QByteArray("QuickConnectChip { objectName: 'subject'; height: 130; entry: ({ id: 1, country: 'UK', "
                          "city: 'London', flag: '', bars: 2, gradeColor: 'green', selected: true }) }");
    }

    void theSheetsItemsShowTheFocus()
    {
        QFETCH(QByteArray, item);
        ProviderContainer container;
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml("import QtQuick\nimport QtQuick.Controls\nimport VeskVPN\n"
                                "Item { Rectangle { anchors.fill: parent; color: 'white' }\n"
                                "Button { objectName: 'before'; text: 'before' }\n"
                                "Item { x: 16; y: 80; width: 388; height: 200;\n"
            + item + " } }\n"));
        QVERIFY(QTest::qWaitForWindowActive(&screens.view));
        QQuickItem *subject = screens.item(QStringLiteral("subject"));
        QVERIFY(subject);
        screens.item(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
        // The item's rectangle in scene coordinates, widened to whole pixels. Cropping both
        // pictures to it keeps changes elsewhere, such as the first button losing the focus, out
        // of the count.
        const QRect area = subject->mapRectToScene(QRectF(0, 0, subject->width(), subject->height())).toAlignedRect();
        // The picture below must show the item at rest: a transition still running here would
        // later count as a change caused by the focus.
        QTest::qWait(300);
        const QImage resting = screens.view.grabWindow().copy(area);
        QTest::keyClick(&screens.view, Qt::Key_Tab);
        QTRY_VERIFY(subject->hasActiveFocus());
        const auto stronglyChanged = [&] {
            return stronglyChangedPixels(resting, screens.view.grabWindow().copy(area));
        };
        // The bound is as many pixels as the item is wide. For the toggle that is 380, about what
        // a line one pixel thick along one edge would give, so a small dot is not enough.
        QTRY_VERIFY2(stronglyChanged() >= area.width(), qPrintable(QString::number(stronglyChanged())));
    }
};

QTEST_MAIN(TestHomeSheets)
#include "tst_home_sheets.moc"
