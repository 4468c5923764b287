#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "support/screen_window.h"

#include <QFont>
#include <QQuickItem>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vesk;
using vesk::test::ScreenWindow;

namespace {

// The words a text item shows once its font has had its say: the Material
// style sets every button label in capitals unless the button says otherwise.
QString drawnWords(const QString &text, const QFont &font)
{
    switch (font.capitalization()) {
    case QFont::AllUppercase:
    case QFont::SmallCaps:
        return text.toUpper();
    case QFont::AllLowercase:
        return text.toLower();
    case QFont::Capitalize: {
        QString words = text;
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (i == 0 || words.at(i - 1).isSpace())
                words[i] = words.at(i).toUpper();
        }
        return words;
    }
    case QFont::MixedCase:
        break;
    }
    return text;
}

// "owner: text" for every shown text item whose letters differ from what the
// screen wrote; the owner is the nearest item with an objectName.
QStringList textsShownInOtherLetters(QQuickItem *root)
{
    QStringList changed;
    std::function<void(QQuickItem *, const QString &)> walk = [&](QQuickItem *item, const QString &owner) {
        if (!item->isVisible() || item->opacity() <= 0)
            return;
        const QString name = item->objectName().isEmpty() ? owner : item->objectName();
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            if (drawnWords(text, item->property("font").value<QFont>()) != text)
                changed << name + QStringLiteral(": ") + text;
        }
        for (QQuickItem *child : item->childItems())
            walk(child, name);
    };
    walk(root, QString());
    return changed;
}

// The home sheets and the token question, each opened by a function of the
// harness named after it.
const QByteArray kPopups = "import QtQuick\n"
                           "import VeskVPN\n"
                           "Item {\n"
                           "  SoftPaywallSheet { id: paywall }\n"
                           "  SessionContinuePremiumSheet { id: continueSheet }\n"
                           "  TokenSwitchDialog { id: tokenDialog; token: 'vesk-7k3q-m2xd-9pla' }\n"
                           "  property bool shown: paywall.opened || continueSheet.opened || tokenDialog.opened\n"
                           "  function softPaywall() { paywall.open() }\n"
                           "  function sessionContinue() { continueSheet.open() }\n"
                           "  function tokenSwitch() { tokenDialog.open() }\n"
                           "}\n";

} // namespace

// What the user reads is what the screens wrote, in its place: the client
// draws with the Material style, whose buttons would otherwise shout their
// labels and whose dialogs size themselves by it.
class TestMaterialTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // As the client's start-up does, before any screen is built.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // Nobody answers there: screens show their loading or error states.
        qputenv("VESKVPN_API_BASE_URL", "http://127.0.0.1:9/api");
    }

    // Every screen of the route table, as it first shows without a backend.
    void everyScreenReadsAsWritten_data()
    {
        QTest::addColumn<QString>("path");
        for (const char *path : {"/onboarding", "/", "/welcome", "/login", "/token-access", "/otp-verification",
                 "/verification-success", "/account-recovery", "/recovery-otp", "/recovery-success", "/activation",
                 "/servers", "/devices", "/settings", "/profile", "/purchase", "/chat", "/stats", "/about", "/nowhere"})
            QTest::newRow(path) << QString::fromLatin1(path);
    }

    void everyScreenReadsAsWritten()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        ProviderContainer container({preferenceStoreProvider.overrideWithValue(
            std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))))});
        ScreenWindow screens(container);
        QVERIFY(screens.load(QStringLiteral("core/qml/RouterView.qml")));
        QTRY_COMPARE(container.read(routerProvider)->current().path, QStringLiteral("/onboarding"));
        container.read(routerProvider)->go(path);
        QTRY_COMPARE(container.read(routerProvider)->current().path, path);
        QVERIFY(screens.settled());
        QTest::qWait(200); // the screen's first answers (errors) come in
        QCOMPARE(textsShownInOtherLetters(screens.view.contentItem()).join(QStringLiteral("; ")), QString());
    }

    void theSlidesReadAsWritten()
    {
        QTemporaryDir dir;
        ProviderContainer container({preferenceStoreProvider.overrideWithValue(
            std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))))});
        ScreenWindow screens(container);
        QVERIFY(screens.load(QStringLiteral("core/qml/RouterView.qml")));
        QTRY_VERIFY(screens.visible(QStringLiteral("onboardingSkipButton")));
        QVERIFY(screens.settled());
        QCOMPARE(screens.text(QStringLiteral("onboardingSkipButton")), QStringLiteral("Skip"));
        QCOMPARE(textsShownInOtherLetters(screens.view.contentItem()).join(QStringLiteral("; ")), QString());
    }

    void popupsReadAsWritten_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("label");
        QTest::newRow("soft paywall") << "softPaywall"
                                      << "softPaywallContinueFreeButton"
                                      << "Continue free";
        QTest::newRow("session continue") << "sessionContinue"
                                          << "continueFreeButton"
                                          << "Continue free";
        QTest::newRow("token switch") << "tokenSwitch"
                                      << "keepCurrentButton"
                                      << "Keep Current";
    }

    void popupsReadAsWritten()
    {
        QFETCH(QString, opener);
        QFETCH(QString, button);
        QFETCH(QString, label);
        ProviderContainer container;
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml(kPopups));
        QMetaObject::invokeMethod(screens.view.rootObject(), opener.toUtf8().constData());
        QTRY_VERIFY(screens.view.rootObject()->property("shown").toBool());
        QTRY_VERIFY(screens.visible(button));
        QCOMPARE(screens.text(button), label);
        QCOMPARE(textsShownInOtherLetters(screens.view.contentItem()).join(QStringLiteral("; ")), QString());
    }

    // A long DNS entry's hint stays above the dialog's buttons instead of
    // running over them and off the window.
    void aLongDnsEntryKeepsTheButtonsClear_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("one long name") << QStringLiteral("1.1.1.1,") + QString(2000, QLatin1Char('y'));
        QStringList names;
        for (int i = 0; i < 400; ++i)
            names << QStringLiteral("host%1").arg(i);
        QTest::newRow("many names") << QStringLiteral("1.1.1.1,") + names.join(QLatin1Char(','));
    }

    void aLongDnsEntryKeepsTheButtonsClear()
    {
        QFETCH(QString, typed);
        QTemporaryDir dir;
        ProviderContainer container({preferenceStoreProvider.overrideWithValue(
            std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))))});
        ScreenWindow screens(container);
        QVERIFY(screens.loadQml("import QtQuick\n"
                                "import VeskVPN\n"
                                "Item {\n"
                                "  SettingsView { id: settings }\n"
                                "  DnsDialog { id: dns; view: settings }\n"
                                "  function openDns(text) { dns.openWith(text) }\n"
                                "}\n"));
        QMetaObject::invokeMethod(screens.view.rootObject(), "openDns", Q_ARG(QVariant, typed));
        QTRY_VERIFY(screens.visible(QStringLiteral("dnsHint")));
        QQuickItem *hint = screens.item(QStringLiteral("dnsHint"));
        QQuickItem *save = screens.item(QStringLiteral("dnsDialogSave"));
        // Laid out: the hint has its column's width and the height its lines
        // take there.
        QTRY_VERIFY(hint->width() <= hint->parentItem()->width());
        QTRY_COMPARE(hint->height(), hint->implicitHeight());
        const QRectF hintRect = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
        const QRectF saveRect = save->mapRectToScene(QRectF(0, 0, save->width(), save->height()));
        QVERIFY2(hintRect.bottom() <= saveRect.top(),
            qPrintable(
                QStringLiteral("hint ends at %1, Save starts at %2").arg(hintRect.bottom()).arg(saveRect.top())));
        QVERIFY(hintRect.right() <= screens.view.width());
        QVERIFY(saveRect.bottom() <= screens.view.height());
        // The hint still names what is wrong.
        QVERIFY(hint->property("text").toString().startsWith(QStringLiteral("Not")));
    }
};

QTEST_MAIN(TestMaterialTexts)
#include "tst_material_texts.moc"
