/*
 * Checks the light and dark looks as QML reads them, how the theme moves from one to the other,
 * and the pieces beside it: the desktop's preference, the card shadow's image and the application
 * font. A ThemeWorld stores the starting mode, builds a container with a fake desktop over it and
 * attaches an engine. Tests then bind small QML objects to Theme properties, change the setting or
 * the desktop, and read the bound values back. The Theme object belongs to the engine and is
 * shared by all bindings of one world, so a signal spy on it sees what they see.
 */
#include "core/app_theme.h"
#include "core/bridge/provider_scope.h"
#include "core/bridge/theme_controller.h"
#include "core/providers/desktop_color_scheme_notifier.h"
#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/preference_store.h"
#include "core/shadow_image.h"
#include "main/app_fonts.h"
#include "support/await_task.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Test data columns travel as QVariant, which needs these types registered. The declarations stand
// outside any namespace and before the first use, as the macro demands.
Q_DECLARE_METATYPE(vesk::ThemeMode)
Q_DECLARE_METATYPE(vesk::DesktopColorScheme)
Q_DECLARE_METATYPE(std::optional<vesk::DesktopColorScheme>)
Q_DECLARE_METATYPE(std::optional<qreal>)

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// A desktop whose colour scheme the test decides.
class FakeDesktop : public DesktopColorSchemeNotifier
{
public:
    explicit FakeDesktop(DesktopColorScheme initial) : m_initial(initial) { }
    // Replaces the real lookup, so neither the portal nor the palette has a say in the starting
    // scheme.
    DesktopColorScheme build(Ref) override { return m_initial; }
    // Goes through the notifier's own state, so listeners hear of it as of a real change on the
    // desktop.
    void prefer(DesktopColorScheme scheme) { setState(scheme); }

private:
    DesktopColorScheme m_initial;
};

// A client with its own preference file, its own desktop and a QML engine
// whose Theme singleton reads the container, as the app mounts it.
struct ThemeWorld
{
    // The order of these members matters: they are destroyed from last to first, so the engine,
    // whose Theme reads the container, goes before the container, and the preference file's
    // directory goes last.
    QTemporaryDir dir;
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;

    ThemeWorld(ThemeMode mode, DesktopColorScheme desktop)
    {
        auto store = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("veskvpn.conf")));
        // Written before the container exists, so the very first read of the settings already
        // finds this mode. Set later, it would count as a switch and start a blend.
        store->setString(QString::fromLatin1(SettingsNotifier::kThemeMode), themeModeName(mode));
        container = std::make_unique<ProviderContainer>(std::vector<Override> {
            preferenceStoreProvider.overrideWithValue(store),
            desktopColorSchemeProvider.overrideWith([desktop] { return std::make_unique<FakeDesktop>(desktop); }),
        });
        engine.addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(&engine, container.get());
    }

    SettingsNotifier &settings() { return container->notifier(settingsProvider); }
    // The cast holds because the override in the constructor is the only source of this notifier
    // and it makes a FakeDesktop.
    FakeDesktop &desktop() { return static_cast<FakeDesktop &>(container->notifier(desktopColorSchemeProvider)); }

    // A QML object whose `value` is bound to Theme.<property>.
    std::unique_ptr<QObject> bind(const QString &property, const QString &type = QStringLiteral("var"))
    {
        QQmlComponent component(&engine);
        // For "dark" the text becomes "property var value: Theme.dark". As a binding and not a
        // copy, it keeps following the theme after the object is made.
        component.setData(QStringLiteral("import QtQml\nimport VeskVPN\nQtObject { property %1 value: Theme.%2 }")
                              .arg(type, property)
                              .toUtf8(),
            QUrl(QStringLiteral("qrc:/tst_theme.qml")));
        std::unique_ptr<QObject> object(component.create());
        // A misspelt property type or a failed import ends here with a null object. The reason is
        // printed, and the callers check the result before using it.
        if (!object)
            qWarning().noquote() << component.errorString();
        return object;
    }

    ThemeController *theme()
    {
        // The engine makes the singleton on first demand and returns the same object afterwards,
        // so this is the instance the bindings read. The engine owns it, and callers must not
        // delete it.
        return engine.singletonInstance<ThemeController *>(qmlTypeId("VeskVPN", 1, 0, "Theme"));
    }
};

// Colours are written as 0xAARRGGBB, so the first two digits are the opacity: FF is opaque and 99
// is 60 %.
struct Role
{
    const char *property;
    QRgb light;
    QRgb dark;
};

// The two looks, written out here rather than taken from AppTheme, so a
// mistyped value in either place shows.
const Role kRoles[] = {
    {"seed", 0xFF1FD65F, 0xFF1FD65F},
    {"primary", 0xFF0FA958, 0xFF1FD65F},
    {"onPrimary", 0xFFFFFFFF, 0xFF0A0F0D},
    {"secondary", 0xFF0FA958, 0xFF0FA958},
    {"surface", 0xFFFFFFFF, 0xFF131A16},
    {"surfaceContainerHighest", 0xFFE6F7EC, 0xFF1A231D},
    {"onSurface", 0xFF0B1F14, 0xFFE8F3EC},
    {"onSurfaceVariant", 0xFF5B7568, 0xFFA6BAAF},
    {"outline", 0xFFD5EEDD, 0xFF263428},
    {"error", 0xFFEF4444, 0xFFEF4444},
    {"onError", 0xFFFFFFFF, 0xFF0A0F0D},
    {"screenBackground", 0xFFF0FDF4, 0xFF0A0F0D},
    {"iconColor", 0xFF3F9E6A, 0xFFA6BAAF},
    {"divider", 0xFFD5EEDD, 0xFF263428},
    // Component styles.
    {"buttonBackground", 0xFF0FA958, 0xFF1FD65F},
    {"buttonForeground", 0xFFFFFFFF, 0xFF0A0F0D},
    {"textFieldFill", 0xFFFFFFFF, 0xFF131A16},
    {"textFieldBorder", 0xFFD5EEDD, 0xFF263428},
    {"textFieldFocusedBorder", 0xFF0FA958, 0xFF0FA958},
    {"cardColor", 0xFFFFFFFF, 0xFF131A16},
    {"titleBarBackground", 0xFFFFFFFF, 0xFF131A16},
    {"titleBarForeground", 0xFF0B1F14, 0xFFE8F3EC},
    {"navigationBackground", 0xFFFFFFFF, 0xFF131A16},
    {"navigationSelected", 0xFF0FA958, 0xFF1FD65F},
    {"navigationUnselected", 0xFF5B7568, 0xFFA6BAAF},
    {"fabBackground", 0xFF0FA958, 0xFF1FD65F},
    {"fabForeground", 0xFFFFFFFF, 0xFF0A0F0D},
    // The elevated card: its fill, and its outline at 60 % (0x99).
    {"elevatedCardColor", 0xFFE6F7EC, 0xFF1A231D},
    {"elevatedCardBorderColor", 0x99D5EEDD, 0x99263428},
    {"shadowColor", 0x40000000, 0x40000000},
};

QRgb rgba(const QVariant &value)
{
    // rgba() keeps the opacity where rgb() would set it to full, and 0x99D5EEDD could then not be
    // told from 0xFFD5EEDD.
    return value.value<QColor>().rgba();
}

QString hex(QRgb value)
{
    // Padded to eight digits, so a failed comparison prints both colours in the form the table
    // uses, leading zeros included.
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // No desktop portal may answer: the tests decide the desktop's scheme.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    }

    // Every colour role and component colour of both looks as QML reads it,
    // for each way of arriving at the look.
    void colourRoles_data()
    {
        QTest::addColumn<ThemeMode>("mode");
        QTest::addColumn<DesktopColorScheme>("desktop");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QRgb>("expected");
        // One way of arriving at a look. The two fixed modes are paired with a desktop that
        // prefers the opposite, so a theme that listened to the desktop there would fail.
        struct Way
        {
            const char *name;
            ThemeMode mode;
            DesktopColorScheme desktop;
            bool dark;
        };
        const Way ways[] = {
            {"light", ThemeMode::light, DesktopColorScheme::dark, false},
            {"dark", ThemeMode::dark, DesktopColorScheme::light, true},
            {"system, desktop light", ThemeMode::system, DesktopColorScheme::light, false},
            {"system, desktop dark", ThemeMode::system, DesktopColorScheme::dark, true},
        };
        // Every way is crossed with every role: 4 ways and 30 roles give 120 rows, each with a
        // world of its own. The row name carries both, so a failure names the colour and the route
        // to it.
        for (const Way &way : ways) {
            for (const Role &role : kRoles) {
                QTest::addRow("%s: %s", way.name, role.property)
                    << way.mode << way.desktop << QString::fromLatin1(role.property)
                    << (way.dark ? role.dark : role.light);
            }
        }
    }

    void colourRoles()
    {
        QFETCH(ThemeMode, mode);
        QFETCH(DesktopColorScheme, desktop);
        QFETCH(QString, property);
        QFETCH(QRgb, expected);
        ThemeWorld world(mode, desktop);
        auto object = world.bind(property);
        QVERIFY(object);
        QCOMPARE(hex(rgba(object->property("value"))), hex(expected));
        // The first look is drawn at once, not blended in.
        QVERIFY(!world.theme()->isSwitching());
    }

    // The sizes screens and components draw with, as QML reads them.
    void componentSizes_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("expected");
        QTest::newRow("button horizontal padding") << QStringLiteral("buttonHorizontalPadding") << 24.0;
        QTest::newRow("button vertical padding") << QStringLiteral("buttonVerticalPadding") << 16.0;
        QTest::newRow("button radius") << QStringLiteral("buttonRadius") << 12.0;
        QTest::newRow("text field radius") << QStringLiteral("textFieldRadius") << 12.0;
        QTest::newRow("text field border") << QStringLiteral("textFieldBorderWidth") << 1.0;
        QTest::newRow("text field focused border") << QStringLiteral("textFieldFocusedBorderWidth") << 2.0;
        QTest::newRow("card radius") << QStringLiteral("cardRadius") << 16.0;
        QTest::newRow("elevated card radius") << QStringLiteral("elevatedCardRadius") << 16.0;
        QTest::newRow("elevated card border") << QStringLiteral("elevatedCardBorderWidth") << 1.0;
        QTest::newRow("shadow offset") << QStringLiteral("shadowOffsetY") << 6.0;
        QTest::newRow("shadow blur") << QStringLiteral("shadowBlur") << 16.0;
    }

    void componentSizes()
    {
        QFETCH(QString, property);
        QFETCH(double, expected);
        // Sizes must not depend on the look, so one expected value is checked against both modes,
        // each in a new world.
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            ThemeWorld world(mode, DesktopColorScheme::light);
            auto object = world.bind(property);
            QVERIFY(object);
            QCOMPARE(object->property("value").toDouble(), expected);
        }
    }

    void elevatedCard_data()
    {
        QTest::addColumn<bool>("dark");
        // An empty optional means the radius is left out of the call, which is not the same as
        // passing 0.
        QTest::addColumn<std::optional<qreal>>("radius");
        QTest::addColumn<qreal>("expectedRadius");
        QTest::newRow("light, default radius") << false << std::optional<qreal>() << qreal(16);
        QTest::newRow("dark, default radius") << true << std::optional<qreal>() << qreal(16);
        QTest::newRow("light, radius 24") << false << std::optional<qreal>(24) << qreal(24);
        // Guards against zero being taken for "not given", which would bring back the default of
        // 16.
        QTest::newRow("dark, radius 0") << true << std::optional<qreal>(0) << qreal(0);
    }

    void elevatedCard()
    {
        QFETCH(bool, dark);
        QFETCH(std::optional<qreal>, radius);
        QFETCH(qreal, expectedRadius);
        const ColorScheme scheme = (dark ? AppTheme::dark() : AppTheme::light()).colors;
        // Two separate calls, because only a call without the argument exercises the default
        // radius.
        const BoxDecoration card = radius ? AppTheme::elevatedCard(scheme, *radius) : AppTheme::elevatedCard(scheme);
        QCOMPARE(card.color, scheme.surfaceContainerHighest);
        QCOMPARE(card.radius, expectedRadius);
        QCOMPARE(card.borderWidth, qreal(1));
        // The outline keeps its red, green and blue, and its opacity is replaced by 0x99, which is
        // 153 of 255 or 60 %. In the light look FFD5EEDD becomes 99D5EEDD.
        QCOMPARE(hex(card.borderColor.rgba()), hex((scheme.outline.rgba() & 0x00FFFFFF) | 0x99000000));
        QCOMPARE(hex(card.shadowColor.rgba()), hex(0x40000000));
        QCOMPARE(card.shadowOffset, QPointF(0, 6));
        QCOMPARE(card.shadowBlur, qreal(16));
    }

    // A change of the setting (or, in "system", of the desktop) flips
    // Theme.dark at once and blends every colour to the other look; then
    // nothing moves any more.
    void switchBlendsToTheOtherLook_data()
    {
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<ThemeMode>("to");
        // Tells which side makes the change. When it is true the mode stays as it is and the
        // desktop turns dark instead, so "from" and "to" are the same.
        QTest::addColumn<bool>("flipDesktop");
        QTest::addColumn<bool>("endsDark");
        QTest::newRow("dark to light") << ThemeMode::dark << ThemeMode::light << false << false;
        QTest::newRow("light to dark") << ThemeMode::light << ThemeMode::dark << false << true;
        QTest::newRow("dark to system on a light desktop") << ThemeMode::dark << ThemeMode::system << false << false;
        QTest::newRow("system to dark on a light desktop") << ThemeMode::system << ThemeMode::dark << false << true;
        QTest::newRow("system, desktop turns dark") << ThemeMode::system << ThemeMode::system << true << true;
    }

    void switchBlendsToTheOtherLook()
    {
        QFETCH(ThemeMode, from);
        QFETCH(ThemeMode, to);
        QFETCH(bool, flipDesktop);
        QFETCH(bool, endsDark);
        // The desktop starts out light in every row, so "system" means the light look until the
        // desktop is flipped.
        ThemeWorld world(from, DesktopColorScheme::light);
        auto background = world.bind(QStringLiteral("screenBackground"));
        auto dark = world.bind(QStringLiteral("dark"));
        QVERIFY(background && dark);
        const QRgb start = rgba(background->property("value"));
        const QRgb end = endsDark ? 0xFF0A0F0D : 0xFFF0FDF4;
        // Start and end must differ, or the search for a colour between them would have no
        // meaning.
        QVERIFY(start != end);

        QList<QRgb> seen;
        // Notes the background at each announcement, so the list holds the steps of the blend in
        // order and stops growing when it ends.
        connect(
            world.theme(), &ThemeController::colorsChanged, this, [&] { seen << rgba(background->property("value")); });
        if (flipDesktop)
            world.desktop().prefer(DesktopColorScheme::dark);
        else
            awaitTask(world.settings().setThemeMode(to));

        // Checked without waiting: the flag must already have flipped while the colours are still
        // on their way. The next line depends on this too, since after a pause the blend might be
        // over.
        QCOMPARE(dark->property("value").toBool(), endsDark);
        QVERIFY(world.theme()->isSwitching());
        // The limit is an upper bound for the blend and not its expected length. The wait ends as
        // soon as the switch is done.
        QTRY_VERIFY_WITH_TIMEOUT(!world.theme()->isSwitching(), 2000);
        QCOMPARE(hex(rgba(background->property("value"))), hex(end));
        // Blended, not jumped: colours between the two looks went by.
        QVERIFY2(std::any_of(seen.cbegin(), seen.cend(), [&](QRgb c) { return c != start && c != end; }),
            "no intermediate colour");
        // Settled: no further change, so nothing repaints while idle.
        const qsizetype settled = seen.size();
        // Lets the event loop run on for a while, so that a timer or animation left going would
        // add to the list and be caught.
        QTest::qWait(300);
        QCOMPARE(seen.size(), settled);
    }

    // The theme listens to one field of the settings: every other change,
    // and choosing the same mode again, leaves it untouched.
    void otherSettingsLeaveTheThemeAlone()
    {
        // The desktop prefers the opposite of the setting, so a theme that wrongly took the
        // desktop into account would show it by changing.
        ThemeWorld world(ThemeMode::light, DesktopColorScheme::dark);
        auto background = world.bind(QStringLiteral("screenBackground"));
        QVERIFY(background);
        // The spies start after the first look is in place, so they count only what the changes
        // below cause.
        QSignalSpy colours(world.theme(), &ThemeController::colorsChanged);
        QSignalSpy mode(world.theme(), &ThemeController::modeChanged);

        awaitTask(world.settings().setAutoConnect(true));
        awaitTask(world.settings().setKillSwitch(true));
        awaitTask(world.settings().setDnsServers(QStringLiteral("9.9.9.9")));
        awaitTask(world.settings().setLastServerId(7));
        // The mode already in force is chosen again, which must not count as a change of mode
        // either.
        awaitTask(world.settings().setThemeMode(ThemeMode::light));
        // Not asked while the setting is light or dark.
        QTest::qWait(250);
        QCOMPARE(colours.size(), 0);
        QCOMPARE(mode.size(), 0);
        QVERIFY(!world.theme()->isSwitching());
    }

    // A new mode that resolves to the look already shown changes the mode
    // and nothing else: no blend runs, nothing repaints.
    void sameLookUnderAnotherModeDoesNotRepaint_data()
    {
        // In each row both modes lead to the same look on the given desktop, so only the name of
        // the mode may change.
        QTest::addColumn<ThemeMode>("from");
        QTest::addColumn<ThemeMode>("to");
        QTest::addColumn<DesktopColorScheme>("desktop");
        QTest::newRow("dark to system on a dark desktop")
            << ThemeMode::dark << ThemeMode::system << DesktopColorScheme::dark;
        QTest::newRow("system on a light desktop to light")
            << ThemeMode::system << ThemeMode::light << DesktopColorScheme::light;
    }

    void sameLookUnderAnotherModeDoesNotRepaint()
    {
        QFETCH(ThemeMode, from);
        QFETCH(ThemeMode, to);
        QFETCH(DesktopColorScheme, desktop);
        ThemeWorld world(from, desktop);
        auto mode = world.bind(QStringLiteral("mode"));
        QVERIFY(mode);
        QSignalSpy colours(world.theme(), &ThemeController::colorsChanged);
        awaitTask(world.settings().setThemeMode(to));
        // Shows that the change did arrive. Without this check, a setting that was never passed on
        // would also produce no repaint.
        QCOMPARE(mode->property("value").toString(), themeModeName(to));
        QVERIFY(!world.theme()->isSwitching());
        // A blend would announce its first colours within this wait, so an empty spy afterwards
        // means that none was started.
        QTest::qWait(250);
        QCOMPARE(colours.size(), 0);
    }

    // A light setting ignores the desktop; "system" takes it up and follows it.
    void onlySystemFollowsTheDesktop()
    {
        ThemeWorld world(ThemeMode::light, DesktopColorScheme::light);
        auto dark = world.bind(QStringLiteral("dark"));
        auto mode = world.bind(QStringLiteral("mode"));
        QVERIFY(dark && mode);
        QCOMPARE(mode->property("value").toString(), QStringLiteral("light"));

        // The desktop changes while the setting is light. The look must not move now, but the
        // preference has to be remembered for the next step.
        world.desktop().prefer(DesktopColorScheme::dark);
        QCOMPARE(dark->property("value").toBool(), false);

        awaitTask(world.settings().setThemeMode(ThemeMode::system));
        QCOMPARE(mode->property("value").toString(), QStringLiteral("system"));
        // The desktop has said nothing new since it turned dark, so "system" must take up its
        // present state and not wait for the next change.
        QCOMPARE(dark->property("value").toBool(), true);
        world.desktop().prefer(DesktopColorScheme::light);
        QCOMPARE(dark->property("value").toBool(), false);
    }

    // A switch back before the first one ends blends from where it stands,
    // and lands on the look asked for last.
    void switchBackMidwayLandsOnTheLastChoice()
    {
        ThemeWorld world(ThemeMode::dark, DesktopColorScheme::light);
        auto background = world.bind(QStringLiteral("screenBackground"));
        QVERIFY(background);
        awaitTask(world.settings().setThemeMode(ThemeMode::light));
        // Waits for the background to leave the dark colour, so the switch back starts from a
        // blended colour and not from the look it returns to.
        QTRY_VERIFY(rgba(background->property("value")) != 0xFF0A0F0D);
        awaitTask(world.settings().setThemeMode(ThemeMode::dark));
        QTRY_VERIFY_WITH_TIMEOUT(!world.theme()->isSwitching(), 2000);
        // The start and the final colour are the same here. If the first blend were left to
        // finish, the light colour would be found instead.
        QCOMPARE(hex(rgba(background->property("value"))), hex(0xFF0A0F0D));
    }

    // The portal's values; anything it may add later means no preference.
    void portalValues_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<std::optional<DesktopColorScheme>>("expected");
        QTest::newRow("no preference") << 0u << std::optional<DesktopColorScheme>();
        QTest::newRow("prefer dark") << 1u << std::optional<DesktopColorScheme>(DesktopColorScheme::dark);
        QTest::newRow("prefer light") << 2u << std::optional<DesktopColorScheme>(DesktopColorScheme::light);
        QTest::newRow("unknown") << 7u << std::optional<DesktopColorScheme>();
    }

    void portalValues()
    {
        QFETCH(uint, value);
        QFETCH(std::optional<DesktopColorScheme>, expected);
        // The mapping is called on the class itself, without a container or a notifier. No
        // preference comes back as an empty optional, apart from both schemes.
        QCOMPARE(DesktopColorSchemeNotifier::fromPortalValue(value), expected);
    }

    // Without a portal the application palette decides, and its changes
    // are followed.
    void withoutPortalThePaletteDecides()
    {
        // The palette belongs to the whole application, so the former one is kept and put back at
        // the end for the tests that follow.
        const QPalette original = QGuiApplication::palette();
        // No overrides, unlike in ThemeWorld: this is the real notifier and not the fake desktop.
        ProviderContainer container;
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        QGuiApplication::setPalette(light);
        // The light palette is in place before this first read, so the scheme the notifier starts
        // with is already decided by it.
        QCOMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::light);

        QPalette dark;
        dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
        QGuiApplication::setPalette(dark);
        // The window colour is now a dark grey, 32 of 255 in each channel. The change is picked up
        // through the event loop, so the read is repeated until it shows.
        QTRY_COMPARE(container.read(desktopColorSchemeProvider), DesktopColorScheme::dark);
        QGuiApplication::setPalette(original);
    }

    // The card shadow's nine-patch: soft, centred on the rectangle's edge,
    // faded out at the image's border, and stretchable in the middle.
    void shadowImage_data()
    {
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("blur");
        // Image pixels for each logical pixel. At 1.5 sizes can fall between whole pixels, which
        // the checks below must still tolerate.
        QTest::addColumn<qreal>("scale");
        QTest::newRow("card: radius 16, blur 16") << qreal(16) << qreal(16) << qreal(1);
        QTest::newRow("radius 12, blur 16") << qreal(12) << qreal(16) << qreal(1);
        QTest::newRow("square corners") << qreal(0) << qreal(16) << qreal(1);
        QTest::newRow("small blur") << qreal(24) << qreal(4) << qreal(1);
        QTest::newRow("card at twice the density") << qreal(16) << qreal(16) << qreal(2);
        QTest::newRow("card at 150 %") << qreal(16) << qreal(16) << qreal(1.5);
    }

    void shadowImage()
    {
        QFETCH(qreal, radius);
        QFETCH(qreal, blur);
        QFETCH(qreal, scale);
        const QImage image = ShadowImage::render(radius, blur, scale);
        const int reach = ShadowImage::extent(blur, scale);
        const int middle = ShadowImage::border(radius, blur, scale);
        // The image is two equal borders around a single middle row and column, the part that is
        // stretched. A border of 40 would give 81 pixels each way.
        QCOMPARE(image.size(), QSize(2 * middle + 1, 2 * middle + 1));
        const auto alpha = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };

        QCOMPARE(alpha(middle, middle), 255); // solid under the card
        // The rectangle's edge lies between rows reach - 1 and reach.
        const int edge = (alpha(middle, reach - 1) + alpha(middle, reach)) / 2;
        QVERIFY2(qAbs(edge - 128) <= 8, qPrintable(QStringLiteral("edge at %1 of 255").arg(edge)));
        QVERIFY(alpha(middle, reach - reach / 2) < alpha(middle, reach)); // fading outwards
        // Walks along the top row and the left column. Anything stronger than 2 of 255 there would
        // show as a hard line where the image ends.
        for (int i = 0; i < image.width(); ++i) {
            QVERIFY(alpha(i, 0) <= 2); // nothing cut off at the border
            QVERIFY(alpha(0, i) <= 2);
        }
        // Stretching repeats the middle row and column: they must match their
        // neighbours, or a wide card would show a seam.
        for (int i = 0; i < image.width(); ++i) {
            // Compares the lines on both sides of the middle one, across the full width and
            // height. A difference of 1 is allowed for rounding.
            QVERIFY(qAbs(alpha(middle - 1, i) - alpha(middle + 1, i)) <= 1);
            QVERIFY(qAbs(alpha(i, middle - 1) - alpha(i, middle + 1)) <= 1);
        }
        // The column as far from the right side as "reach" is from the left: in an image 81 wide,
        // column 20 is paired with column 60.
        QCOMPARE(alpha(reach, middle), alpha(image.width() - 1 - reach, middle)); // symmetric
    }

    void interIsTheApplicationFont()
    {
        // The result is a list that must be empty. Comparing it with an empty list, and not just
        // its size, prints its entries on failure.
        QCOMPARE(AppFonts::install(), QStringList());
        // QFontInfo describes the font actually found and not the one asked for, so a substitute
        // used in place of Inter would be noticed.
        QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Inter"));
        for (const int weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold}) {
            QFont font(QStringLiteral("Inter"));
            font.setWeight(QFont::Weight(weight));
            // The same holds for each weight: if DemiBold (600) were absent and a neighbouring
            // weight such as 700 were used, that number would be reported here.
            QCOMPARE(QFontInfo(font).weight(), weight);
        }
    }
};

QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
