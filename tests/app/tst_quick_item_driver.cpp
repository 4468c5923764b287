/*
 * Drives a QuickItemDriver against a real QQuickView that shows a QML fixture, and checks the text
 * it answers. An answer is "ok", "ok " followed by a JSON value, or "error: " followed by a
 * reason, and the tests compare these strings whole, so the wording is part of the contract.
 * init() builds a fresh window and driver for each test and cleanup() drops them, so clicks, typed
 * text and closed dialogs do not carry over. Where an action has an effect, the tests look for it
 * in the fixture's own properties or in later answers, so a bare "ok" is not enough to pass.
 */
#include "core/desktop/quick_item_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// The driver behind the automation socket, on a window of items in every
// place it must reach (tests/app/automation_fixture.qml).
using vesk::QuickItemDriver;

class TestQuickItemDriver : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQuickView> m_view;
    // Built on the raw pointer held by m_view and declared after it, so that member destruction
    // too drops the driver before the view.
    std::unique_ptr<QuickItemDriver> m_driver;

    // Reads a counter straight from the fixture's root object, past the driver, so the driver is
    // not its own witness. A name the root lacks gives an invalid QVariant, which toInt() turns
    // into 0.
    QVariant rootProperty(const char *name) const { return m_view->rootObject()->property(name); }

    // Strips the three characters of "ok " and parses the rest as JSON. A different answer gives
    // an empty object, whose lookups yield empty text and false, so callers fail on a comparison
    // rather than on a parse.
    QJsonObject focusAnswer() const
    {
        const QString answer = m_driver->focus();
        if (!answer.startsWith(QStringLiteral("ok {")))
            return {};
        return QJsonDocument::fromJson(answer.mid(3).toUtf8()).object();
    }

private Q_SLOTS:
    // QTest runs this before each test function and again for each data row. A failed check in
    // here keeps that test from running, so the tests may rely on a loaded and shown window.
    void init()
    {
        m_view = std::make_unique<QQuickView>();
        m_view->setSource(QUrl::fromLocalFile(QStringLiteral(AUTOMATION_FIXTURE)));
        // A QML file that fails to load leaves no root object, and rootProperty() dereferences
        // that pointer. Stopping here also reports the first QML error as the reason.
        QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().value(0).toString()));
        m_view->show();
        // show() only asks for the window; clicks, focus and screenshots need it to be really on
        // the screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_driver = std::make_unique<QuickItemDriver>(m_view.get());
    }

    // The driver goes first because it was given the view's pointer.
    void cleanup()
    {
        m_driver.reset();
        m_view.reset();
    }

    // Each row holds two answers because being found and being seen are separate: a page under the
    // top of the stack and a closed popup exist but are not visible.
    void findsItemsWhereverTheyLive_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("exists");
        QTest::addColumn<QString>("visible");
        QTest::newRow("a plain item") << "countButton"
                                      << "ok true"
                                      << "ok true";
        QTest::newRow("the item of a loader") << "loadedLabel"
                                              << "ok true"
                                              << "ok true";
        QTest::newRow("the top page of a stack") << "secondPage"
                                                 << "ok true"
                                                 << "ok true";
        QTest::newRow("a page under the top") << "firstPage"
                                              << "ok true"
                                              << "ok false";
        QTest::newRow("an item of an open dialog") << "dialogButton"
                                                   << "ok true"
                                                   << "ok true";
        QTest::newRow("the dialog itself") << "dialog"
                                           << "ok true"
                                           << "ok true";
        QTest::newRow("a closed popup") << "closedPopup"
                                        << "ok true"
                                        << "ok false";
        QTest::newRow("an item of a closed popup") << "popupField"
                                                   << "ok true"
                                                   << "ok false";
        // The two questions treat an unknown name differently: exists() answers false, while
        // visible() has no item to judge and answers with an error.
        QTest::newRow("nothing of that name") << "nothing"
                                              << "ok false"
                                              << "error: no item named nothing";
    }

    void findsItemsWhereverTheyLive()
    {
        QFETCH(QString, name);
        QFETCH(QString, exists);
        QFETCH(QString, visible);
        QCOMPARE(m_driver->exists(name), exists);
        QCOMPARE(m_driver->visible(name), visible);
    }

    // The value after "ok " is JSON, so text arrives in quotes while numbers and booleans stand
    // bare. A test that compares with get() has to include those quotes.
    void readsValuesAsJson_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("answer");
        // A colour is told as #AARRGGBB text. The leading 80 is the alpha, 128 of 255, and would
        // be lost in the shorter #RRGGBB form.
        QTest::newRow("a colour with its alpha") << "swatch"
                                                 << "color"
                                                 << "ok \"#8022c55e\"";
        QTest::newRow("a number") << "swatch"
                                  << "width"
                                  << "ok 20";
        QTest::newRow("a bool") << "disabledButton"
                                << "enabled"
                                << "ok false";
        QTest::newRow("a text") << "loadedLabel"
                                << "text"
                                << "ok \"from a loader\"";
        QTest::newRow("an object") << "dialogButton"
                                   << "objectName"
                                   << "ok \"dialogButton\"";
        QTest::newRow("a popup's state") << "dialog"
                                         << "opened"
                                         << "ok true";
        // A misspelt property is an error that names both item and property, not a null value.
        QTest::newRow("no such property") << "swatch"
                                          << "colour"
                                          << "error: swatch has no property colour";
    }

    void readsValuesAsJson()
    {
        QFETCH(QString, name);
        QFETCH(QString, property);
        QFETCH(QString, answer);
        QCOMPARE(m_driver->get(name, property), answer);
    }

    // The buttons add different amounts to one counter, so the total tells which were hit:
    // countButton makes 1, dialogButton adds 10 for 11, and scrolledButton adds 1000 for 1011.
    void clicksOnlyWhatAUserCouldClick()
    {
        QCOMPARE(m_driver->click(QStringLiteral("countButton")), QStringLiteral("ok"));
        // QTRY_COMPARE keeps the event loop running until the count arrives, so the test does not
        // depend on the click being handled before click() returns.
        QTRY_COMPARE(rootProperty("clicks").toInt(), 1);
        QCOMPARE(m_driver->click(QStringLiteral("dialogButton")), QStringLiteral("ok"));
        QTRY_COMPARE(rootProperty("clicks").toInt(), 11);
        QCOMPARE(
            m_driver->click(QStringLiteral("disabledButton")), QStringLiteral("error: disabledButton is disabled"));
        QCOMPARE(m_driver->click(QStringLiteral("firstPage")), QStringLiteral("error: firstPage is not visible"));
        QCOMPARE(m_driver->click(QStringLiteral("popupField")), QStringLiteral("error: popupField is not visible"));
        // The dialog is found and counts as visible, yet it cannot be clicked: a popup is not
        // itself a QQuickItem.
        QCOMPARE(m_driver->click(QStringLiteral("dialog")), QStringLiteral("error: dialog is not an item"));
        QCOMPARE(m_driver->click(QStringLiteral("offWindowButton")),
            QStringLiteral("error: offWindowButton is outside the window"));
        // Gives a click that slipped through a refusal time to arrive; without the wait the total
        // could still read 11 just because the event was pending.
        QTest::qWait(50);
        QCOMPARE(rootProperty("clicks").toInt(), 11);

        // A row below the fold is scrolled to, then pressed.
        QCOMPARE(m_driver->get(QStringLiteral("scroller"), QStringLiteral("contentY")), QStringLiteral("ok 0"));
        QCOMPARE(m_driver->click(QStringLiteral("scrolledButton")), QStringLiteral("ok"));
        QTRY_COMPARE(rootProperty("clicks").toInt(), 1011);
        // Only a move away from 0 is asked for, so how far the driver scrolls is left open.
        QVERIFY(m_driver->get(QStringLiteral("scroller"), QStringLiteral("contentY")) != QStringLiteral("ok 0"));
    }

    // type() names its field, but key() takes no name and goes to whatever has the focus. The key
    // steps therefore depend on the type() call before them.
    void typesAndPressesKeys()
    {
        // The accented letters check that text beyond ASCII gets through typing and the JSON
        // answer unchanged.
        QCOMPARE(m_driver->type(QStringLiteral("nameField"), QStringLiteral("h\u00e9llo w\u00f6rld 1")),
            QStringLiteral("ok"));
        QCOMPARE(m_driver->get(QStringLiteral("nameField"), QStringLiteral("text")),
            QStringLiteral("ok \"h\u00e9llo w\u00f6rld 1\""));
        // Two presses take off the "1" and the space before it, leaving the two words.
        QCOMPARE(m_driver->key(QStringLiteral("Backspace")), QStringLiteral("ok"));
        QCOMPARE(m_driver->key(QStringLiteral("Backspace")), QStringLiteral("ok"));
        QCOMPARE(m_driver->get(QStringLiteral("nameField"), QStringLiteral("text")),
            QStringLiteral("ok \"h\u00e9llo w\u00f6rld\""));
        QCOMPARE(m_driver->key(QStringLiteral("Return")), QStringLiteral("ok"));
        QCOMPARE(rootProperty("accepted").toInt(), 1);

        // Copy and paste go through the shortcuts of the field.
        QCOMPARE(m_driver->key(QStringLiteral("Ctrl+A")), QStringLiteral("ok"));
        QCOMPARE(m_driver->key(QStringLiteral("Ctrl+C")), QStringLiteral("ok"));
        // End drops the selection made by Ctrl+A. Without it the paste would replace the text with
        // itself, and a paste that did nothing would look the same.
        QCOMPARE(m_driver->key(QStringLiteral("End")), QStringLiteral("ok"));
        QCOMPARE(m_driver->key(QStringLiteral("Ctrl+V")), QStringLiteral("ok"));
        QCOMPARE(m_driver->get(QStringLiteral("nameField"), QStringLiteral("text")),
            QStringLiteral("ok \"h\u00e9llo w\u00f6rldh\u00e9llo w\u00f6rld\""));

        // Ctrl alone would be a valid modifier, but the part after the plus must name a key;
        // otherwise the whole text is handed back in the error.
        QCOMPARE(m_driver->key(QStringLiteral("Ctrl+Nothing")), QStringLiteral("error: not one key: Ctrl+Nothing"));
        QCOMPARE(m_driver->type(QStringLiteral("disabledButton"), QStringLiteral("x")),
            QStringLiteral("error: disabledButton is disabled"));
        QCOMPARE(m_driver->type(QStringLiteral("popupField"), QStringLiteral("x")),
            QStringLiteral("error: popupField is not visible"));
    }

    void tellsWhereTheFocusIs()
    {
        QCOMPARE(m_driver->type(QStringLiteral("nameField"), QStringLiteral("x")), QStringLiteral("ok"));
        const QJsonObject focus = focusAnswer();
        QCOMPARE(focus.value(QStringLiteral("name")).toString(), QStringLiteral("nameField"));
        QVERIFY(focus.value(QStringLiteral("own")).toBool());
        QVERIFY(focus.value(QStringLiteral("shown")).toBool());
        // The rectangle is a nested object, and its width is that of the whole field.
        const QJsonObject box = focus.value(QStringLiteral("rect")).toObject();
        QCOMPARE(box.value(QStringLiteral("width")).toDouble(), 200.0);

        // Focus on an item without a name is told by the named item around it.
        auto *field = m_view->rootObject()->findChild<QQuickItem *>(QStringLiteral("nameField"));
        QVERIFY(field);
        // The child has no object name and is owned by the field, so it is deleted along with the
        // window.
        auto *inner = new QQuickItem(field);
        inner->setSize(QSizeF(10, 10));
        inner->forceActiveFocus();
        // The name now comes from the nearest named item outside the focused one, and "own" turns
        // false to say that the name is borrowed.
        QCOMPARE(focusAnswer().value(QStringLiteral("name")).toString(), QStringLiteral("nameField"));
        QVERIFY(!focusAnswer().value(QStringLiteral("own")).toBool());
    }

    void escapeClosesTheDialog()
    {
        QCOMPARE(m_driver->key(QStringLiteral("Escape")), QStringLiteral("ok"));
        // The dialog may take a moment to close, so this waits. Once it is gone, the button inside
        // must count as hidden too, without a wait of its own.
        QTRY_COMPARE(m_driver->visible(QStringLiteral("dialog")), QStringLiteral("ok false"));
        QCOMPARE(m_driver->visible(QStringLiteral("dialogButton")), QStringLiteral("ok false"));
    }

    void screenshotIsAPngWrittenInPlace()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("window.png"));
        // An older file at the target shows that a screenshot replaces what is there. If the old
        // bytes stayed, QImage could not read them and its size would not match.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
        old.close();
        QCOMPARE(m_driver->screenshot(path), QStringLiteral("ok"));
        QCOMPARE(QImage(path).size(), QSize(400, 500));
        // Hidden files are listed as well, so a temporary file left behind next to the picture
        // would fail the comparison.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("window.png")});

        const QString link = dir.filePath(QStringLiteral("link.png"));
        // The link points at a file that does not exist. Writing through it would create
        // elsewhere.png, which is why its absence is checked after the refusal.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.png")), link));
        QCOMPARE(m_driver->screenshot(link), QStringLiteral("error: a symbolic link is in the way: ") + link);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere.png"))));
        QCOMPARE(m_driver->screenshot(dir.path()), QStringLiteral("error: not a file: ") + dir.path());
    }
};

QTEST_MAIN(TestQuickItemDriver)
#include "tst_quick_item_driver.moc"
