#include "core/providers/desktop_color_scheme_notifier.h"
#include "core/providers/provider_container.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>
#include <QTest>

using namespace vesk;

namespace {

const QString kBusName = QStringLiteral("veskvpn-test-fake-portal");

// Stands where the XDG desktop portal stands, on the test's private bus: it
// answers Settings.Read with whatever the test puts in `answer`.
class FakePortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Empty: the portal knows no such setting.
    QVariant answer;

    void change(const QString &group, const QString &key, const QVariant &value)
    {
        Q_EMIT SettingChanged(group, key, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &group, const QString &key)
    {
        if (group != QStringLiteral("org.freedesktop.appearance") || key != QStringLiteral("color-scheme")
            || !answer.isValid()) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting"));
            return {};
        }
        // Read wraps the value in one more variant, as the real portal does.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(answer)));
    }

Q_SIGNALS:
    void SettingChanged(const QString &group, const QString &key, const QDBusVariant &value);
};

void setPaletteWindow(const QColor &window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    QGuiApplication::setPalette(palette);
}

} // namespace

// The "system" theme's source: the portal's color-scheme, with the palette
// standing in when the portal has nothing to say.
class TestDesktopColorScheme : public QObject
{
    Q_OBJECT
    FakePortal m_portal;

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
        QVERIFY(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &m_portal,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY2(portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")),
            qPrintable(portalBus.lastError().message()));
    }

    void cleanupTestCase() { QDBusConnection::disconnectFromBus(kBusName); }

    // What the portal answers at start against what the palette says.
    void portalAnswerAtStart_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<DesktopColorScheme>("expected");
        const QColor light = Qt::white;
        const QColor dark(0x20, 0x20, 0x20);
        QTest::newRow("prefers dark, light palette") << QVariant(1u) << light << DesktopColorScheme::dark;
        QTest::newRow("prefers light, dark palette") << QVariant(2u) << dark << DesktopColorScheme::light;
        QTest::newRow("no preference, dark palette") << QVariant(0u) << dark << DesktopColorScheme::dark;
        QTest::newRow("no preference, light palette") << QVariant(0u) << light << DesktopColorScheme::light;
        QTest::newRow("unknown value, dark palette") << QVariant(9u) << dark << DesktopColorScheme::dark;
        QTest::newRow("a text, dark palette") << QVariant(QStringLiteral("dark")) << dark << DesktopColorScheme::dark;
        QTest::newRow("setting missing, dark palette") << QVariant() << dark << DesktopColorScheme::dark;
    }

    void portalAnswerAtStart()
    {
        QFETCH(QVariant, answer);
        QFETCH(QColor, window);
        QFETCH(DesktopColorScheme, expected);
        setPaletteWindow(window);
        m_portal.answer = answer;
        ProviderContainer container;
        container.read(desktopColorSchemeProvider);
        // The answer arrives asynchronously; give it time to come and then
        // check that it settled where expected.
        QTest::qWait(200);
        QCOMPARE(container.read(desktopColorSchemeProvider), expected);
    }

    // Later changes of the portal's setting are followed; other settings'
    // changes are not.
    void portalChangesAreFollowed()
    {
        setPaletteWindow(Qt::white);
        m_portal.answer = 2u;
        ProviderContainer container;
        container.read(desktopColorSchemeProvider);
        QTest::qWait(200);
        QCOMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::light);

        m_portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1u);
        m_portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1u);
        QTest::qWait(200);
        QCOMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::light);

        m_portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1u);
        QTRY_COMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::dark);
        // Back to no preference: the (light) palette decides again.
        m_portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u);
        QTRY_COMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::light);
    }
};

QTEST_MAIN(TestDesktopColorScheme)
#include "tst_desktop_color_scheme.moc"
