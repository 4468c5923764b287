#include "core/bridge/card_shadow_item.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/services/preference_store.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vesk;

namespace {

// One shared component in a real window, as a screen would hold it.
struct Mounted
{
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQmlComponent> component; // outlives the view that shows it
    QQuickView view;
    QQuickItem *item = nullptr;

    explicit Mounted(const QByteArray &qml)
    {
        auto store = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("veskvpn.conf")));
        container = std::make_unique<ProviderContainer>(
            std::vector<Override> {preferenceStoreProvider.overrideWithValue(store)});
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), container.get());
        component = std::make_unique<QQmlComponent>(view.engine());
        component->setData(
            "import QtQuick\nimport QtQuick.Controls\nimport VeskVPN\nItem { width: 360; height: 200\n" + qml + "\n}",
            QUrl(QStringLiteral("qrc:/tst_shared_components.qml")));
        auto *root = qobject_cast<QQuickItem *>(component->create());
        if (!root) {
            qWarning().noquote() << component->errorString();
            return;
        }
        view.setContent(QUrl(), component.get(), root);
        view.show();
        item = root->findChild<QQuickItem *>(QStringLiteral("subject"));
    }
};

// The visual descendant of `item` named `name`.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The texts of the shown text items under `item`, popups included when
// `item` is the window's content item.
QStringList shownTexts(QQuickItem *item)
{
    QStringList texts;
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible() || child->opacity() <= 0)
            continue;
        if (child->inherits("QQuickText") && !child->property("text").toString().isEmpty())
            texts << child->property("text").toString();
        texts << shownTexts(child);
    }
    return texts;
}

QPointF centreIn(QQuickItem *item, QQuickItem *in)
{
    return item->mapToItem(in, QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

class TestSharedComponents : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every shared component loads cleanly against the Theme singleton.
    void loads_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("ElevatedCard") << QByteArray("ElevatedCard { objectName: 'subject'; width: 200; height: 96 }");
        QTest::newRow("ElevatedCard, own radius")
            << QByteArray("ElevatedCard { objectName: 'subject'; radius: 24; width: 200; height: 96 }");
        QTest::newRow("PrimaryButton") << QByteArray("PrimaryButton { objectName: 'subject'; text: 'Connect' }");
        QTest::newRow("AppTextField") << QByteArray("AppTextField { objectName: 'subject'; label: 'E-mail' }");
        QTest::newRow("ModalScrim") << QByteArray("ModalScrim { objectName: 'subject' }");
        QTest::newRow("Badge") << QByteArray("Badge { objectName: 'subject'; text: 'PRO' }");
    }

    void loads()
    {
        QFETCH(QByteArray, qml);
        Mounted mounted(qml);
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        QVERIFY(mounted.view.errors().isEmpty());
    }

    // The shadow lies around the whole card, shifted down: as dark left of
    // the card as right of it, darker below than above, and nothing beyond
    // its reach. CTest runs this again at twice and at one and a half times
    // the pixel density, the latter with the software renderer.
    void elevatedCardShadowSurroundsTheCard()
    {
        Mounted mounted("Rectangle { anchors.fill: parent; color: 'white' }\n"
                        "ElevatedCard { objectName: 'subject'; x: 60; y: 40; width: 200; height: 96 }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        const QImage frame = mounted.view.grabWindow();
        const qreal scale = mounted.view.effectiveDevicePixelRatio();
        QCOMPARE(frame.width(), qRound(360 * scale));
        // How much darker than the white page a point (in logical pixels) is.
        const auto shade
            = [&](qreal x, qreal y) { return 255 - qGray(frame.pixel(QPoint(qFloor(x * scale), qFloor(y * scale)))); };
        const auto near = [](int a, int b) { return qAbs(a - b) <= 3; };
        const QString at = QStringLiteral(" at density %1").arg(scale);

        const int left = shade(56, 100);
        const int right = shade(264, 100);
        QVERIFY2(
            left > 4 && near(left, right), qPrintable(QStringLiteral("sides %1 and %2").arg(left).arg(right) + at));
        const int above = shade(160, 36);
        const int below = shade(160, 146);
        QVERIFY2(below > above && near(below, left),
            qPrintable(QStringLiteral("above %1, below %2").arg(above).arg(below) + at));
        const int topLeft = shade(57, 43);
        const int topRight = shade(263, 43);
        QVERIFY2(
            near(topLeft, topRight), qPrintable(QStringLiteral("corners %1 and %2").arg(topLeft).arg(topRight) + at));
        for (const QPointF far : {QPointF(10, 10), QPointF(320, 100), QPointF(160, 190)})
            QVERIFY2(shade(far.x(), far.y()) == 0,
                qPrintable(QStringLiteral("shadow at %1,%2").arg(far.x()).arg(far.y()) + at));
    }

    // The sizes come from QML; anything but a sane size is held to 0…128, so
    // no binding can ask for a huge image.
    void cardShadowHoldsItsSizesToBounds_data()
    {
        QTest::addColumn<qreal>("given");
        QTest::addColumn<qreal>("held");
        QTest::newRow("a card's") << qreal(16) << qreal(16);
        QTest::newRow("negative") << qreal(-4) << qreal(0);
        QTest::newRow("huge") << qreal(1e9) << qreal(128);
        QTest::newRow("not a number") << qreal(qQNaN()) << qreal(0);
    }

    void cardShadowHoldsItsSizesToBounds()
    {
        QFETCH(qreal, given);
        QFETCH(qreal, held);
        CardShadowItem shadow;
        shadow.setRadius(given);
        shadow.setBlur(given);
        QCOMPARE(shadow.radius(), held);
        QCOMPARE(shadow.blur(), held);
    }

    // The raised button's style, and assistive tools pressing it through
    // the accessible Press action (only while it is enabled).
    void primaryButton_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enabled") << true;
        QTest::newRow("disabled") << false;
    }

    void primaryButton()
    {
        QFETCH(bool, enabled);
        QAccessible::setActive(true);
        Mounted mounted("PrimaryButton { objectName: 'subject'; text: 'Connect'; enabled: "
            + QByteArray(enabled ? "true" : "false") + " }");
        QVERIFY(mounted.item);
        QCOMPARE(mounted.item->property("leftPadding").toReal(), 24.0);
        QCOMPARE(mounted.item->property("topPadding").toReal(), 16.0);
        auto *background = mounted.item->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QCOMPARE(background->property("radius").toReal(), 12.0);

        QSignalSpy clicked(mounted.item, SIGNAL(clicked()));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(mounted.item);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Connect"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.size(), enabled ? 1 : 0);
    }

    // While busy a spinner stands where the label was, centred, and the
    // button keeps its size; the assistive tools' Press does nothing then.
    // The label comes back when the work ends.
    void primaryButtonBusy()
    {
        QAccessible::setActive(true);
        Mounted mounted("PrimaryButton { objectName: 'subject'; text: 'Activate Token'; width: 300 }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        auto *label = mounted.item->property("contentItem").value<QQuickItem *>();
        QQuickItem *spinner = findItem(mounted.item, QStringLiteral("subjectSpinner"));
        QVERIFY(label);
        QVERIFY(spinner);
        QVERIFY(label->isVisible());
        QVERIFY(!spinner->isVisible());
        const QSizeF idleSize(mounted.item->implicitWidth(), mounted.item->implicitHeight());

        mounted.item->setProperty("busy", true);
        QVERIFY(!label->isVisible());
        QVERIFY(spinner->isVisible());
        QVERIFY(spinner->property("running").toBool());
        QCOMPARE(QSizeF(mounted.item->implicitWidth(), mounted.item->implicitHeight()), idleSize);
        QCOMPARE(centreIn(spinner, mounted.item), centreIn(label, mounted.item));
        QSignalSpy clicked(mounted.item, SIGNAL(clicked()));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(mounted.item);
        QVERIFY(accessible && accessible->actionInterface());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.size(), 0);

        mounted.item->setProperty("busy", false);
        QVERIFY(label->isVisible());
        QVERIFY(!spinner->isVisible());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicked.size(), 1);
    }

    // A lazy sheet builds its sheet when first opened, whichever kind of
    // popup it is (a bottom sheet is a Drawer), then opens and closes it.
    void lazySheetOpensWhatItLoads_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::newRow("bottom sheet") << QByteArray("BottomSheet { objectName: 'sheet' }");
        QTest::newRow("dialog") << QByteArray("ConfirmDialog { objectName: 'sheet' }");
    }

    void lazySheetOpensWhatItLoads()
    {
        QFETCH(QByteArray, sheet);
        Mounted mounted("LazySheet { objectName: 'subject'; sourceComponent: " + sheet + " }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        QVERIFY(!mounted.item->property("item").value<QObject *>());

        QVERIFY(QMetaObject::invokeMethod(mounted.item, "open"));
        auto *popup = mounted.item->property("item").value<QObject *>();
        QVERIFY(popup);
        QCOMPARE(popup->objectName(), QStringLiteral("sheet"));
        QCOMPARE(mounted.item->property("sheet").value<QObject *>(), popup);
        QTRY_VERIFY(popup->property("opened").toBool());

        QVERIFY(QMetaObject::invokeMethod(mounted.item, "close"));
        QTRY_VERIFY(!popup->property("visible").toBool());
        // Kept for the next time.
        QCOMPARE(mounted.item->property("item").value<QObject *>(), popup);
    }

    // A control reached with Tab shows that it has the focus: the picture
    // of it and its surroundings changes, as it does nowhere else.
    void keyboardFocusIsDrawn_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("PrimaryButton") << QByteArray(
            "PrimaryButton { objectName: 'subject'; x: 60; y: 80; text: 'Connect' }");
        QTest::newRow("focusable ElevatedCard")
            << QByteArray("ElevatedCard { objectName: 'subject'; x: 60; y: 80; width: 200; height: 72; "
                          "activeFocusOnTab: true }");
        QTest::newRow("ElevatedCardButton")
            << QByteArray("ElevatedCardButton { objectName: 'subject'; x: 60; y: 80; width: 200; height: 72 }");
    }

    void keyboardFocusIsDrawn()
    {
        QFETCH(QByteArray, qml);
        Mounted mounted("Rectangle { anchors.fill: parent; color: 'white' }\n"
                        "Button { objectName: 'before'; x: 8; y: 8; text: 'before' }\n"
            + qml);
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        QQuickItem *before = findItem(mounted.view.rootObject(), QStringLiteral("before"));
        QVERIFY(before);
        before->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(before->hasActiveFocus());
        const qreal scale = mounted.view.effectiveDevicePixelRatio();
        const QRectF around = mounted.item->mapRectToScene(QRectF(0, 0, mounted.item->width(), mounted.item->height()))
                                  .adjusted(-4, -4, 4, 4);
        const QRect pixels(qFloor(around.x() * scale), qFloor(around.y() * scale), qCeil(around.width() * scale),
            qCeil(around.height() * scale));
        const QImage resting = mounted.view.grabWindow().copy(pixels);

        QTest::keyClick(&mounted.view, Qt::Key_Tab);
        QTRY_VERIFY(mounted.item->hasActiveFocus());
        QTRY_VERIFY(mounted.view.grabWindow().copy(pixels) != resting);
    }

    // Opened from the keyboard and closed with Escape, a dialog or sheet
    // hands the focus back to the control that opened it, still drawn as
    // keyboard focus, so that the walk goes on from there.
    void closingGivesTheFocusBack_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("ConfirmDialog") << QByteArray(
            "ConfirmDialog { id: popup; objectName: 'popup'; titleText: 'Log out?'; confirmText: 'Log out' }");
        QTest::newRow("BottomSheet") << QByteArray(
            "BottomSheet { id: popup; objectName: 'popup'; PrimaryButton { objectName: 'inside'; text: 'Inside' } }");
    }

    void closingGivesTheFocusBack()
    {
        QFETCH(QByteArray, qml);
        Mounted mounted("Button { objectName: 'first'; text: 'first' }\n"
                        "PrimaryButton { objectName: 'subject'; y: 60; text: 'Open'; onClicked: popup.open() }\n"
            + qml);
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        QQuickItem *first = findItem(mounted.view.rootObject(), QStringLiteral("first"));
        first->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&mounted.view, Qt::Key_Tab);
        QTRY_VERIFY(mounted.item->hasActiveFocus());
        QObject *popup = mounted.view.rootObject()->findChild<QObject *>(QStringLiteral("popup"));
        QVERIFY(popup);

        for (int round = 0; round < 2; ++round) {
            QTest::keyClick(&mounted.view, Qt::Key_Space);
            QTRY_VERIFY(popup->property("opened").toBool());
            QVERIFY(!mounted.item->hasActiveFocus());
            QTest::keyClick(&mounted.view, Qt::Key_Escape);
            QTRY_VERIFY(!popup->property("visible").toBool());
            QTRY_VERIFY(mounted.item->hasActiveFocus());
            QVERIFY(mounted.item->property("visualFocus").toBool());
        }
    }

    // A screen reader names a password field by its label whether what was
    // typed is hidden or shown, and never reads the password as the name.
    void passwordFieldIsNamed_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("hidden") << true;
        QTest::newRow("shown") << false;
    }

    void passwordFieldIsNamed()
    {
        QFETCH(bool, hidden);
        QAccessible::setActive(true);
        Mounted mounted("PasswordField { objectName: 'subject'; Accessible.name: 'Password'; text: 's3cret-pass' }");
        QVERIFY(mounted.item);
        mounted.item->setProperty("hidden", hidden);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(mounted.item);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Password"));
        QCOMPARE(bool(accessible->state().passwordEdit), hidden);
    }

    // A transient message is announced as a notification with its text.
    // Screen readers speak a notification when it comes into view (no
    // events reach assistive technology here, so the test watches the item
    // they are made from): each message brings it into view, also one that
    // replaces a message still on show.
    void transientMessagesAreAnnounced()
    {
        Mounted mounted("SnackbarView { objectName: 'subject'; width: 300 }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        QQuickItem *announcement = findItem(mounted.item, QStringLiteral("snackbarAnnouncement"));
        QVERIFY(announcement);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(announcement);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Notification);
        QVERIFY(!announcement->isVisible());

        QSignalSpy comesIntoView(announcement, &QQuickItem::visibleChanged);
        showTransientMessage(*mounted.container, QStringLiteral("Configuration exported"));
        QTRY_VERIFY(announcement->isVisible());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Configuration exported"));
        QCOMPARE(comesIntoView.size(), 1);

        showTransientMessage(*mounted.container, QStringLiteral("No connection"), true);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("No connection"));
        QVERIFY(announcement->isVisible());
        QCOMPARE(comesIntoView.size(), 3);
    }

    // An opened popup puts the focus on its first entry, as a desktop's own
    // dialogs and popovers do: shown as keyboard focus when it was opened
    // from the keyboard, taken quietly when it was opened with the mouse
    // (a screen reader still names the entry). An entry the popup focuses
    // itself keeps the focus.
    void openingFocusesTheFirstEntry_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("fromKeyboard");
        QTest::addColumn<bool>("drawn");
        const QByteArray dialog("ConfirmDialog { id: popup; objectName: 'popup'; titleText: 'Log out?'; "
                                "confirmText: 'Log out' }");
        const QByteArray sheet("BottomSheet { id: popup; objectName: 'popup'; title: 'Details'\n"
                               "  Label { text: 'Not an entry' }\n"
                               "  PrimaryButton { objectName: 'firstEntry'; text: 'Remove' }\n"
                               "  PrimaryButton { objectName: 'secondEntry'; text: 'Close' } }");
        const QByteArray ownChoice("BottomSheet { id: popup; objectName: 'popup'; title: 'Details'\n"
                                   "  onOpened: own.forceActiveFocus()\n"
                                   "  PrimaryButton { objectName: 'firstEntry'; text: 'Remove' }\n"
                                   "  PrimaryButton { id: own; objectName: 'secondEntry'; text: 'Close' } }");
        for (bool keyboard : {true, false}) {
            const char *how = keyboard ? "from the keyboard" : "with the mouse";
            QTest::addRow("dialog %s", how) << dialog << QStringLiteral("popupCancel") << keyboard << keyboard;
            QTest::addRow("sheet %s", how) << sheet << QStringLiteral("firstEntry") << keyboard << keyboard;
            QTest::addRow("sheet choosing its own %s", how)
                << ownChoice << QStringLiteral("secondEntry") << keyboard << false;
        }
    }

    void openingFocusesTheFirstEntry()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, first);
        QFETCH(bool, fromKeyboard);
        QFETCH(bool, drawn);
        Mounted mounted("PrimaryButton { objectName: 'subject'; text: 'Open'; onClicked: popup.open() }\n" + qml);
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        QObject *popup = mounted.view.rootObject()->findChild<QObject *>(QStringLiteral("popup"));
        QVERIFY(popup);
        if (fromKeyboard) {
            mounted.item->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(&mounted.view, Qt::Key_Space);
        } else {
            QTest::mouseClick(
                &mounted.view, Qt::LeftButton, {}, centreIn(mounted.item, mounted.view.contentItem()).toPoint());
        }
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(content && content->parentItem());
        QQuickItem *entry = findItem(content->parentItem(), first);
        QVERIFY(entry);
        QTRY_VERIFY2(entry->hasActiveFocus(),
            qPrintable(
                QStringLiteral("focus on %1")
                    .arg(mounted.view.activeFocusItem() ? mounted.view.activeFocusItem()->objectName() : QString())));
        QCOMPARE(entry->property("visualFocus").toBool(), drawn);
    }

    // An open sheet or dialog is read as a dialog with its title, so that a
    // screen reader says what opened rather than an unnamed dialog.
    void popupsAreNamedDialogs_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::addColumn<QString>("name");
        QTest::newRow("ConfirmDialog") << QByteArray("ConfirmDialog { objectName: 'popup'; titleText: 'Log out?'; "
                                                     "bodyText: 'You will be signed out.'; confirmText: 'Log out' }")
                                       << QStringLiteral("Log out?");
        QTest::newRow("BottomSheet") << QByteArray("BottomSheet { objectName: 'popup'; title: 'Device details'; "
                                                   "PrimaryButton { text: 'Remove' } }")
                                     << QStringLiteral("Device details");
    }

    void popupsAreNamedDialogs()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, name);
        QAccessible::setActive(true);
        Mounted mounted(qml);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        QObject *popup = mounted.view.rootObject()->findChild<QObject *>(QStringLiteral("popup"));
        QVERIFY(popup);
        QVERIFY(QMetaObject::invokeMethod(popup, "open"));
        QTRY_VERIFY(popup->property("opened").toBool());
        auto *content = popup->property("contentItem").value<QQuickItem *>();
        QVERIFY(content && content->parentItem());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(content->parentItem());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Dialog);
        QCOMPARE(accessible->text(QAccessible::Name), name);
    }

    // Whatever takes the keyboard focus inside a scrolling column comes into
    // view: Tab down past the fold to the last control, Shift+Tab back up to
    // the first. Focus outside the column leaves it where it is.
    void focusFlickableRevealsTheFocusedControl()
    {
        Mounted mounted("FocusFlickable { objectName: 'subject'; width: 360; height: 150; "
                        "contentHeight: rows.height; Column { id: rows; width: 360; Repeater { model: 8; "
                        "Button { required property int index; objectName: 'row' + index; height: 60; "
                        "text: index } } } }\n"
                        "Button { objectName: 'outside'; y: 160; text: 'outside' }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        auto *flick = mounted.item;
        const auto row = [&](int index) {
            QQuickItem *found = findItem(flick, QStringLiteral("row%1").arg(index));
            Q_ASSERT(found);
            return found;
        };
        const auto inView = [&](QQuickItem *item) {
            const QRectF area = item->mapRectToItem(flick, QRectF(0, 0, item->width(), item->height()));
            return area.top() >= 0 && area.bottom() <= flick->height();
        };
        row(0)->forceActiveFocus();
        QTRY_VERIFY(row(0)->hasActiveFocus());
        for (int index = 1; index < 8; ++index) {
            QTest::keyClick(&mounted.view, Qt::Key_Tab);
            QTRY_VERIFY(row(index)->hasActiveFocus());
            QVERIFY2(inView(row(index)), qPrintable(QStringLiteral("row %1 out of view").arg(index)));
        }
        QCOMPARE(flick->property("contentY").toReal(), 8 * 60.0 - 150.0);

        for (int index = 6; index >= 0; --index) {
            QTest::keyClick(&mounted.view, Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_VERIFY(row(index)->hasActiveFocus());
            QVERIFY2(inView(row(index)), qPrintable(QStringLiteral("row %1 out of view").arg(index)));
        }
        QCOMPARE(flick->property("contentY").toReal(), 0.0);

        flick->setProperty("contentY", 100.0);
        QQuickItem *outside = findItem(mounted.view.rootObject(), QStringLiteral("outside"));
        QVERIFY(outside);
        outside->forceActiveFocus();
        QTRY_VERIFY(outside->hasActiveFocus());
        QCOMPARE(flick->property("contentY").toReal(), 100.0);
    }

    // The filled field's border: 1 px outline at rest, 2 px green with
    // focus; the label floats up once the field has focus or text.
    // A star pressed while its tooltip waits out the delay opens with the
    // new text: the shared tooltip of Quick Controls takes the text when it
    // is asked to show, not when it opens.
    void iconButtonTooltipFollowsItsText_data()
    {
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("tip");
        QTest::newRow("pressed once") << 1 << QStringLiteral("Remove favourite");
        QTest::newRow("pressed twice") << 2 << QStringLiteral("Add favourite");
    }

    void iconButtonTooltipFollowsItsText()
    {
        QFETCH(int, clicks);
        QFETCH(QString, tip);
        Mounted mounted("IconButton { objectName: 'subject'; x: 100; y: 80; iconName: 'star'\n"
                        "  property bool on: false\n"
                        "  toolTip: on ? 'Remove favourite' : 'Add favourite'\n"
                        "  onClicked: on = !on\n"
                        "}");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowExposed(&mounted.view));
        // Reached by Tab (the tooltip shows for keyboard focus as for hover)
        // and pressed with Space at once.
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        mounted.item->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(mounted.item->property("visualFocus").toBool());
        for (int i = 0; i < clicks; ++i)
            QTest::keyClick(&mounted.view, Qt::Key_Space);
        QCOMPARE(mounted.item->property("toolTip").toString(), tip);
        // The only text in the window is the tooltip's.
        QTRY_VERIFY(!shownTexts(mounted.view.contentItem()).isEmpty());
        QCOMPARE(shownTexts(mounted.view.contentItem()), QStringList {tip});
    }

    // A tooltip may name a device, which comes from the backend: the style's
    // shared tooltip shows markup as typed.
    void iconButtonTooltipIsPlainText()
    {
        const QString tip = QStringLiteral("Remove <b>Ada's</b> laptop");
        Mounted mounted("IconButton { objectName: 'subject'; x: 100; y: 80; iconName: 'close'\n"
                        "  toolTip: \"Remove <b>Ada's</b> laptop\"\n"
                        "}");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        mounted.item->forceActiveFocus(Qt::TabFocusReason);
        QTRY_COMPARE(shownTexts(mounted.view.contentItem()), QStringList {tip});
        QQuickItem *shown = nullptr;
        std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->inherits("QQuickText") && child->property("text").toString() == tip)
                    shown = child;
                find(child);
            }
        };
        find(mounted.view.contentItem());
        QVERIFY(shown);
        QCOMPARE(shown->property("textFormat").toInt(), 0); // Text.PlainText
    }

    void textFieldFocusAndLabel()
    {
        Mounted mounted("Column { AppTextField { objectName: 'subject'; label: 'E-mail' } "
                        "AppTextField { objectName: 'other' } }");
        QVERIFY(mounted.item);
        QVERIFY(QTest::qWaitForWindowActive(&mounted.view));
        auto *background = mounted.item->property("background").value<QQuickItem *>();
        QVERIFY(background);
        const auto borderColor = [&] { return background->property("border").value<QObject *>()->property("color"); };
        const auto borderWidth = [&] { return background->property("border").value<QObject *>()->property("width"); };
        QCOMPARE(background->property("radius").toReal(), 12.0);
        QCOMPARE(borderWidth().toReal(), 1.0);
        QVERIFY(!mounted.item->property("floated").toBool());

        mounted.item->forceActiveFocus();
        QTRY_VERIFY(mounted.item->hasActiveFocus());
        QCOMPARE(borderWidth().toReal(), 2.0);
        QCOMPARE(borderColor().value<QColor>().rgba(), 0xFF0FA958u);
        QVERIFY(mounted.item->property("floated").toBool());

        mounted.view.rootObject()->findChild<QQuickItem *>(QStringLiteral("other"))->forceActiveFocus();
        QTRY_COMPARE(borderWidth().toReal(), 1.0);
        QVERIFY(!mounted.item->property("floated").toBool());
        mounted.item->setProperty("text", QStringLiteral("me@example.com"));
        QVERIFY(mounted.item->property("floated").toBool()); // text keeps it up
    }
};

QTEST_MAIN(TestSharedComponents)
#include "tst_shared_components.moc"
