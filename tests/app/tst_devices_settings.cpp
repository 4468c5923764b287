/*
 * Drives the devices, settings and about views, their QML screens and the configuration export
 * against a running reference backend. A typical test builds a ConnectionWorld on a backend
 * address, signs in if it needs to, attaches a view to the world's container or loads a screen in
 * a ScreenWindow, acts, and then reads the outcome from the view, the providers, the fake driver
 * or the disk. Outcomes that arrive later are awaited with the QTRY macros or awaitTask, so checks
 * without them state that the result must already be there. One backend is started before the
 * first test and shared; tests that add devices or stop the server start their own. Slots ending
 * in _data fill the rows that the slot of the same name then fetches one at a time.
 */
#include "core/config/app_config.h"
#include "core/models/peer.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/autostart_service.h"
#include "core/services/config_export_service.h"
#include "core/services/url_launcher.h"
#include "features/about/about_view.h"
#include "features/devices/devices_view.h"
#include "features/settings/settings_view.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"

#include <QAccessible>
#include <QFontMetricsF>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <sys/stat.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// Both demo accounts use this one password. They exist because freshBackend() starts the server
// with its demo seeding switched on.
const QString kPassword = QStringLiteral("demo-password");
// The account card rows expect one allowed device for the free account and three for the premium
// one, so a test that needs two devices at once signs in as premium.
const QString kFreeDemo = QStringLiteral("demo@veskvpn.test");
const QString kPremiumDemo = QStringLiteral("premium@veskvpn.test");
// The seeded catalogue's Nairobi server.
constexpr qint64 kNairobi = 7;

// Stands in for the desktop's link opener: it notes each address and reports failure, so nothing
// opens on the test machine and the caller's retry runs on every link.
class RecordingLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        // Kept as a list, not a set: the retry asks for the same address again, and only a list
        // shows it as a second entry.
        opened << url.toString();
        return false;
    }
    // Addresses in the order asked for, duplicates included.
    QStringList opened;
};

// Permission bits of the entry itself, or -1 when there is none. It uses lstat, so a link is
// judged as a link and not by the file it points at.
int fileMode(const QString &path)
{
    // The struct keyword has to stay: stat is also the name of a function, which would otherwise
    // hide the type.
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the twelve mode bits. A regular file with st_mode
    // 0100600 gives 0600, which the export tests compare with.
    return int(info.st_mode & 07777);
}

// Gives a marker text instead of an empty array when the file cannot be opened, so a missing or
// unreadable file is not mistaken for an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Files in `folder` besides the ones named: what a failed write left.
QStringList leftovers(const QString &folder, const QStringList &expected)
{
    // Hidden and system entries are asked for too: a temporary file often begins with a dot, and a
    // plain listing would miss it.
    QStringList found = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : expected)
        found.removeAll(name);
    // Names in expected that are not there go unreported, because removeAll does nothing for them.
    // A caller that needs the file to exist has to check that separately.
    return found;
}

// An account on the reference backend, driven straight through its API.
struct Account
{
    // Signs in with a session of its own, apart from the one the world holds. That lets a test
    // change the account without the view under test hearing of it. A reply without a token leaves
    // bearer empty.
    Account(const QString &baseUrl, const QString &email) : http(baseUrl)
    {
        const JsonReply reply = http.post(QStringLiteral("/auth/login"),
            QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}});
        bearer = reply.body.value(QStringLiteral("bearer_token")).toString();
    }
    // Registers a device on the Nairobi server and returns its id, which tests use both for
    // removal and to build item names such as deviceItem_5 for id 5.
    qint64 addDevice(const QString &name, const QString &type)
    {
        const JsonReply reply = http.post(QStringLiteral("/peers"),
            QJsonObject {{QStringLiteral("server_id"), kNairobi}, {QStringLiteral("device_name"), name},
                {QStringLiteral("device_type"), type}},
            bearer);
        // Each missing step of the path yields an empty value, not an error, so a refused request
        // comes back as id 0.
        return reply.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    }
    // Returns the HTTP status and not a yes or no, so the caller can insist on 200 and be sure the
    // device was there to remove.
    int removeDevice(qint64 id) { return http.call("DELETE", QStringLiteral("/peers/%1").arg(id), {}, bearer).status; }

    JsonHttp http;
    QString bearer;
};

// Names in the order the view lists them. The order is kept because a test compares it with the
// order in which the devices were added.
QStringList deviceNames(const DevicesView &view)
{
    QStringList names;
    for (const QVariant &device : view.devices())
        names << device.toMap().value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

// Qt Test calls the private slots in the order they are declared and runs a slot once per row when
// a _data slot goes with it. A failed check returns from the slot at once, so whatever must be
// undone has to be undone before the check.
class TestDevicesSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;
    QTemporaryDir m_scratch;

    // A backend of the test's own: devices added by one test do not count
    // against the next one's device limit.
    static std::unique_ptr<BackendProcess> freshBackend()
    {
        // The demo accounts come from this switch; without it the sign-ins below would have no
        // account to use.
        return std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
    }

private Q_SLOTS:
    // Qt Test knows this name and runs it once before the other tests, so m_backend is set
    // wherever it is used below.
    void initTestCase() { m_backend = freshBackend(); }

    // Device icons: exact, case-sensitive names.
    void deviceIcons_data()
    {
        // A null text stands for no type at all.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::newRow("android") << QStringLiteral("android") << QStringLiteral("android");
        QTest::newRow("ios") << QStringLiteral("ios") << QStringLiteral("phone");
        QTest::newRow("windows") << QStringLiteral("windows") << QStringLiteral("desktop");
        QTest::newRow("macos") << QStringLiteral("macos") << QStringLiteral("laptop");
        QTest::newRow("linux") << QStringLiteral("linux") << QStringLiteral("computer");
        // Falls to the general icon, because the lookup neither folds case nor trims blanks; the
        // next two rows hold the same rule.
        QTest::newRow("Windows, capital W") << QStringLiteral("Windows") << QStringLiteral("devices");
        QTest::newRow("iOS") << QStringLiteral("iOS") << QStringLiteral("devices");
        QTest::newRow("linux with a blank") << QStringLiteral("linux ") << QStringLiteral("devices");
        // An empty but non-null text, so deviceIcons() passes it on as a type that is present and
        // empty. The row after it is null and becomes no type at all.
        QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("devices");
        QTest::newRow("none") << QString() << QStringLiteral("devices");
    }
    void deviceIcons()
    {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        // Turns the null text into an empty optional. The last two rows thus take different ways
        // into the function and must end at the same "devices" icon.
        QCOMPARE(DevicesView::_getDeviceIcon(type.isNull() ? std::nullopt : std::optional<QString>(type)), icon);
        // Every icon named exists among the client's drawn icons.
        QVERIFY(QFile::exists(QStringLiteral(":/assets/icons/outline/%1.svg").arg(icon)));
    }

    // What the list and the details sheet show of a peer.
    void devicePresentation_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QVariantMap>("shown");
        // Every optional field is set, and the server's city and name differ on purpose: that way
        // the expected "Nairobi" proves the city is shown and not "Nairobi 1".
        const QJsonObject full {{QStringLiteral("id"), 5}, {QStringLiteral("device_name"), QStringLiteral("Laptop")},
            {QStringLiteral("device_type"), QStringLiteral("linux")},
            {QStringLiteral("protocol"), QStringLiteral("wireguard")}, {QStringLiteral("is_active"), true},
            {QStringLiteral("total_data_transferred"), QStringLiteral("1.2 GB")},
            {QStringLiteral("server"),
                QJsonObject {{QStringLiteral("id"), 7}, {QStringLiteral("city"), QStringLiteral("Nairobi")},
                    {QStringLiteral("name"), QStringLiteral("Nairobi 1")},
                    {QStringLiteral("country_code"), QStringLiteral("KE")}}},
            {QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00Z")}};
        // The protocol is expected in capitals although the JSON has it in lower case; the amount
        // of data is passed through as the backend wrote it.
        QTest::newRow("everything") << full
                                    << QVariantMap {{QStringLiteral("id"), 5},
                                           {QStringLiteral("name"), QStringLiteral("Laptop")},
                                           {QStringLiteral("icon"), QStringLiteral("computer")},
                                           {QStringLiteral("active"), true},
                                           {QStringLiteral("protocol"), QStringLiteral("WIREGUARD")},
                                           {QStringLiteral("dataUsed"), QStringLiteral("1.2 GB")},
                                           {QStringLiteral("server"), QStringLiteral("Nairobi")}};
        // Leaves out the name, type, data amount and server. Each has a fallback text that the row
        // below spells out, so the view never has to show a blank.
        const QJsonObject bare {{QStringLiteral("id"), 6}, {QStringLiteral("protocol"), QStringLiteral("wireguard")},
            {QStringLiteral("is_active"), false},
            {QStringLiteral("created_at"), QStringLiteral("2026-12-01T10:00:00Z")}};
        QTest::newRow("nothing optional")
            << bare
            << QVariantMap {{QStringLiteral("id"), 6}, {QStringLiteral("name"), QStringLiteral("Unknown Device")},
                   {QStringLiteral("icon"), QStringLiteral("devices")}, {QStringLiteral("active"), false},
                   {QStringLiteral("protocol"), QStringLiteral("WIREGUARD")},
                   {QStringLiteral("dataUsed"), QStringLiteral("0 B")},
                   {QStringLiteral("server"), QStringLiteral("N/A")}};
    }
    void devicePresentation()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QVariantMap, shown);
        const QVariantMap presented = DevicesView::_presentation(Peer::fromJson(json));
        // Walks the expected keys only, so further keys in the presentation do no harm. Comparing
        // as text makes an int 5 equal to a 64-bit 5. A missing key reads as an empty text and
        // fails against every value expected here.
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            QCOMPARE(presented.value(it.key()).toString(), it.value().toString());
    }

    void removalQuestionNamesTheDevice()
    {
        DevicesView view;
        // \x22 is a double quote. A hex escape takes in all hex digits that follow it, so the
        // sample name must not begin with a digit or a letter from A to F; the P of Pixel ends the
        // escape.
        QCOMPARE(view.confirmText(QStringLiteral("Pixel 8")),
            QStringLiteral("Are you sure you want to remove \x22Pixel 8\x22?"));
    }

    void devicesAllowed_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        // Zero takes the singular: the plural starts at two.
        QTest::newRow("0") << 0 << QStringLiteral("0 device allowed");
        QTest::newRow("1") << 1 << QStringLiteral("1 device allowed");
        QTest::newRow("2") << 2 << QStringLiteral("2 devices allowed");
        QTest::newRow("3") << 3 << QStringLiteral("3 devices allowed");
    }
    void devicesAllowed()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        QCOMPARE(SettingsView::_devicesAllowedText(count), line);
    }

    // The DNS dialog points out entries that are not IP addresses; it
    // refuses nothing.
    void dnsHint_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("flagged");
        QTest::addColumn<QString>("hint");
        // Each row gives the typed text, the entries that are not addresses, and the sentence
        // built from them. Valid input gives an empty list and an empty hint.
        QTest::newRow("the default") << QStringLiteral("8.8.8.8,1.1.1.1") << QStringList() << QString();
        QTest::newRow("a preset") << QStringLiteral("9.9.9.9, 149.112.112.112") << QStringList() << QString();
        QTest::newRow("IPv6") << QStringLiteral("2001:4860:4860::8888, ::1") << QStringList() << QString();
        QTest::newRow("empty: the server's own") << QString() << QStringList() << QString();
        QTest::newRow("blanks between commas") << QStringLiteral(" 8.8.8.8 ,, ") << QStringList() << QString();
        QTest::newRow("a host name") << QStringLiteral("dns.google, 1.1.1.1")
                                     << QStringList {QStringLiteral("dns.google")}
                                     << QStringLiteral("Not an IP address: dns.google");
        // Two flagged entries switch the sentence to the plural and are joined with a comma. The
        // first has only three numbers, the second has five and a leading zero, so neither is the
        // usual four-part form.
        QTest::newRow("short IPv4 forms") << QStringLiteral("1.2.3, 010.1.1.1.1")
                                          << QStringList {QStringLiteral("1.2.3"), QStringLiteral("010.1.1.1.1")}
                                          << QStringLiteral("Not IP addresses: 1.2.3, 010.1.1.1.1");
        // Four parts, but 256 is one more than a part can hold.
        QTest::newRow("out of range") << QStringLiteral("256.1.1.1") << QStringList {QStringLiteral("256.1.1.1")}
                                      << QStringLiteral("Not an IP address: 256.1.1.1");
        // The address alone would pass; the interface name after the percent sign is what gets the
        // entry flagged.
        QTest::newRow("a scoped IPv6") << QStringLiteral("fe80::1%eth0") << QStringList {QStringLiteral("fe80::1%eth0")}
                                       << QStringLiteral("Not an IP address: fe80::1%eth0");
        // A line break does not separate entries, only a comma does. The text therefore stays one
        // entry and is flagged whole, rather than passing on the strength of the valid address at
        // its start.
        QTest::newRow("a smuggled line") << QStringLiteral("8.8.8.8\nPostUp = sh")
                                         << QStringList {QStringLiteral("8.8.8.8\nPostUp = sh")}
                                         << QStringLiteral("Not an IP address: 8.8.8.8\nPostUp = sh");
    }
    void dnsHint()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, flagged);
        QFETCH(QString, hint);
        // The splitting is checked on the static function first, then the wording on a view. The
        // view needs no container for this, as the hint depends on nothing but the typed text.
        QCOMPARE(SettingsView::_nonAddressEntries(typed), flagged);
        SettingsView view;
        QCOMPARE(view.dnsHint(typed), hint);
    }

    // The account card by the sign-in state.
    void accountCard_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("premium");
        QTest::addColumn<QString>("devices");
        // A null email means that accountCard() does not sign in. The expected card is the same as
        // for the free account.
        QTest::newRow("signed out: the free card")
            << QString() << QStringLiteral("FREE") << false << QStringLiteral("1 device allowed");
        QTest::newRow("free account") << kFreeDemo << QStringLiteral("FREE") << false
                                      << QStringLiteral("1 device allowed");
        QTest::newRow("premium account") << kPremiumDemo << QStringLiteral("PREMIUM") << true
                                         << QStringLiteral("3 devices allowed");
    }
    void accountCard()
    {
        QFETCH(QString, email);
        QFETCH(QString, plan);
        QFETCH(bool, premium);
        QFETCH(QString, devices);
        ConnectionWorld world(m_backend->baseUrl());
        if (!email.isEmpty())
            world.signIn(email, kPassword);
        SettingsView view;
        // Attached after the sign-in, so the view meets a state that is already settled.
        view.attach(world.container);
        // Being signed out is an ordinary value too, not an error or a wait, so this holds for all
        // three rows.
        QCOMPARE(view.authPhase(), QStringLiteral("value"));
        QCOMPARE(view.planLabel(), plan);
        QCOMPARE(view.premium(), premium);
        QCOMPARE(view.devicesAllowed(), devices);
    }

    // A failed sign-in leaves the sign-in state in its error phase: the
    // account section says so, with the sign-in's own message.
    void accountSectionAfterAFailedSignIn()
    {
        ConnectionWorld world(m_backend->baseUrl());
        // The wrong password must make signIn throw. The exception is caught here and the world
        // stays in use, now with its sign-in state in the error phase.
        QVERIFY_THROWS_EXCEPTION(std::exception, world.signIn(kFreeDemo, QStringLiteral("not-the-password")));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("accountError")));
        // The card and the error exclude each other: a card shown beside the message would claim a
        // plan that nobody knows.
        QVERIFY(!window.visible(QStringLiteral("accountCard")));
        QVERIFY(!window.text(QStringLiteral("accountErrorText")).isEmpty());
        // The rest of the screen works as ever.
        QVERIFY(window.visible(QStringLiteral("killSwitchRowSwitch")));
    }

    // Every switch and choice goes to the settings cell and its preference
    // key: shown at once to every reader, loaded again at the next start.
    // A switch row reached with Tab shows it as plainly as the other rows
    // do: a faint halo around the knob is not enough on a light surface.
    void aFocusedSwitchRowStandsOut()
    {
        // A bare container is enough here, since the row is tested on its own with no backend or
        // settings behind it.
        ProviderContainer container;
        ScreenWindow screens(container);
        // The button before the row gives the focus a place to start from, so that one press of
        // Tab moves it onto the switch. The white rectangle is the light surface on which the
        // focus mark has to be visible.
        QVERIFY(screens.loadQml("import QtQuick\nimport QtQuick.Controls\nimport VeskVPN\n"
                                "Item { Rectangle { anchors.fill: parent; color: 'white' }\n"
                                "Button { objectName: 'before'; text: 'before' }\n"
                                "SettingsSwitchRow { objectName: 'killSwitchRow'; y: 80; x: 16; width: 388; "
                                "title: 'Kill Switch'; subtitle: 'Block internet if VPN disconnects' } }\n"));
        // Key presses and focus changes need an active window; without this wait the Tab below
        // could get lost.
        QVERIFY(QTest::qWaitForWindowActive(&screens.view));
        QQuickItem *row = screens.item(QStringLiteral("killSwitchRow"));
        // The switch takes its object name from the row's name with "Switch" added, a pattern
        // other tests here use as well.
        QQuickItem *toggle = screens.item(QStringLiteral("killSwitchRowSwitch"));
        QVERIFY(row && toggle);
        screens.item(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
        // Rounded outwards to whole pixels, so the crop covers the row to its edges. The same
        // rectangle cuts both pictures, or they could not be compared pixel by pixel.
        const QRect area = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toAlignedRect();
        QTest::qWait(300); // the Material ripple of the button settles
        // The picture to compare with has to be taken before Tab is pressed, while the button
        // still holds the focus.
        const QImage resting = screens.view.grabWindow().copy(area);
        QTest::keyClick(&screens.view, Qt::Key_Tab);
        QTRY_VERIFY(toggle->hasActiveFocus());
        // A function and not a stored number, because the retry below has to grab a new picture
        // each time while the focus mark is still fading in.
        const auto stronglyChanged
            = [&] { return stronglyChangedPixels(resting, screens.view.grabWindow().copy(area)); };
        // The bar is one strongly changed pixel for each pixel of width. With the row 388 wide
        // that is 388 pixels, as many as a line along the whole row.
        QTRY_VERIFY2(stronglyChanged() >= area.width(), qPrintable(QString::number(stronglyChanged())));
    }

    void settingsGoThroughTheCellAndPersist()
    {
        ConnectionWorld world(m_backend->baseUrl());
        // Lets the first sign-in state arrive before the view is attached, so the test starts from
        // a settled world.
        awaitTask(world.container.future(authStateProvider));
        SettingsView view;
        view.attach(world.container);
        // Set up before the first change, since a spy only counts the signals sent after it
        // exists.
        QSignalSpy changes(&view, &SettingsView::settingsChanged);
        view.setAutoConnect(true);
        view.setKillSwitch(true);
        view.setLanAccess(true);
        view.setThemeMode(QStringLiteral("light"));
        // Blanks and a host name are left in on purpose: the text must be stored as typed, without
        // trimming or filtering.
        view.saveDnsServers(QStringLiteral(" dns.google ,1.1.1.1"));
        // The DNS text was changed last, so waiting for it also waits for the four changes before
        // it. The checks that follow read without waiting and rely on this order.
        QTRY_COMPARE(world.read(settingsProvider).dnsServers, QStringLiteral(" dns.google ,1.1.1.1"));
        const AppSettings now = world.read(settingsProvider);
        QVERIFY(now.autoConnect);
        QVERIFY(now.killSwitch);
        QCOMPARE(now.themeMode, ThemeMode::light);
        QVERIFY(view.autoConnect() && view.killSwitch() && view.lanAccess());
        QVERIFY(now.lanAccess);
        QCOMPARE(view.themeMode(), QStringLiteral("light"));
        // Five changes were made and at least four signals are asked for, which leaves room for
        // two changes to be reported in one.
        QVERIFY(changes.size() >= 4);

        // A name that is no theme changes nothing.
        view.setThemeMode(QStringLiteral("Dark"));
        // That nothing happens cannot be waited for, so a fixed pause gives a wrong change time to
        // show itself before the check.
        QTest::qWait(50);
        QCOMPARE(world.read(settingsProvider).themeMode, ThemeMode::light);

        // An empty DNS text is stored as such, not as the default.
        view.saveDnsServers(QString());
        QTRY_COMPARE(world.read(settingsProvider).dnsServers, QString());

        // A new process reads the same file.
        ProviderContainer next({preferenceStoreProvider.overrideWithValue(
            std::make_shared<PreferenceStore>(world.dir.filePath(QStringLiteral("prefs.conf"))))});
        // The first read starts the loading and may still return the defaults. The next line
        // therefore waits for auto-connect, which is off by default, before the rest is read.
        next.read(settingsProvider);
        QTRY_VERIFY(next.read(settingsProvider).autoConnect);
        const AppSettings loaded = next.read(settingsProvider);
        QVERIFY(loaded.killSwitch);
        QVERIFY(loaded.lanAccess);
        QCOMPARE(loaded.themeMode, ThemeMode::light);
        // The empty text must survive the reload as well: on loading, a key that is present but
        // empty must not be taken for a missing one and replaced by the default.
        QCOMPARE(loaded.dnsServers, QString());
    }

    // The file: 0600, the exact bytes, a regular file replaced in one step,
    // and nothing written through a link or over a folder.
    void exportWritesAPrivateFile_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("nothing there") << QString();
        // The text "file" makes the test create an older file first; the null text of the row
        // above leaves the folder empty.
        QTest::newRow("an earlier export, world-readable") << QStringLiteral("file");
    }
    void exportWritesAPrivateFile()
    {
        QFETCH(QString, before);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("veskvpn.conf"));
        if (before == QLatin1String("file")) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old and longer than the new configuration text\n");
            old.close();
            // Sets mode 0604. If the export wrote into the old file, or copied its mode, others
            // could still read the private key and the check for 0600 would fail.
            QVERIFY(
                QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
        }
        const QByteArray config = "[Interface]\nPrivateKey = abc=\nAddress = 10.8.0.2/32\n";
        awaitTask(ConfigExportService::write(path, config));
        QCOMPARE(contents(path), config);
        QCOMPARE(fileMode(path), 0600);
        // Only the export itself may remain, so a temporary file used on the way must be gone once
        // the write has finished.
        QCOMPARE(leftovers(folder.path(), {QStringLiteral("veskvpn.conf")}), QStringList());
        // Twice: the same file, overwritten.
        awaitTask(ConfigExportService::write(path, QByteArray("second\n")));
        // Seven bytes replace the 52 of the first text. A write that did not replace the whole
        // file would leave the end of the old configuration behind them.
        QCOMPARE(contents(path), QByteArray("second\n"));
        QCOMPARE(fileMode(path), 0600);
    }

    void exportRefusesWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a file elsewhere") << QStringLiteral("link");
        QTest::newRow("a dangling link") << QStringLiteral("dangling");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }
    // Puts something other than a regular file at the target path, then checks three things: the
    // write fails, its message names the path, and nothing changed on either side of the link.
    void exportRefusesWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        // A second folder, so that a file written through the link turns up away from the target
        // folder and is not confused with leftovers beside it.
        QTemporaryDir elsewhere;
        const QString path = folder.filePath(QStringLiteral("veskvpn.conf"));
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        if (kind == QLatin1String("link")) {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("keep me");
            file.close();
            QVERIFY(QFile::link(victim, path));
        } else if (kind == QLatin1String("dangling")) {
            // Here the victim is never created. Writing through the link would create it, and the
            // check after the write looks for just that.
            QVERIFY(QFile::link(victim, path));
        } else {
            QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("veskvpn.conf")));
        }
        // Stays empty when the write does not throw. The check for the path then fails, so this
        // one text covers both a missing error and an unhelpful one.
        QString error;
        try {
            awaitTask(ConfigExportService::write(path, QByteArray("secret")));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(path), qPrintable(error));
        // The link and what it points at are as they were; no file appeared.
        if (kind == QLatin1String("link"))
            QCOMPARE(contents(victim), QByteArray("keep me"));
        else
            QVERIFY(!QFile::exists(victim));
        // The link or folder at the target is expected and left out of the list; any other name
        // would be the remains of the refused write.
        QCOMPARE(leftovers(folder.path(), {QStringLiteral("veskvpn.conf")}), QStringList());
    }

    // The desktop folder when there is one, else the home folder.
    void exportTarget_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("a desktop folder") << true;
        QTest::newRow("no desktop folder") << false;
    }
    void exportTarget()
    {
        QFETCH(bool, desktop);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Both variables point into the temporary folder. HOME alone would not do: Qt looks up the
        // desktop folder in user-dirs.dirs below XDG_CONFIG_HOME, and the tester's own file could
        // name another place.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
        if (desktop)
            QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Desktop")));
        const QString target = ConfigExportService::defaultTarget();
        // The environment is put back before the comparison, because a failed QCOMPARE leaves the
        // function at once and later tests would run with a home folder that is gone.
        qputenv("HOME", oldHome);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(
            target, home.filePath(desktop ? QStringLiteral("Desktop/veskvpn.conf") : QStringLiteral("veskvpn.conf")));
    }

    // Without a configuration there is nothing to export: a message, no file.
    void exportWithoutAConfigurationSaysConnectFirst()
    {
        ConnectionWorld world(m_backend->baseUrl());
        SettingsView view;
        view.attach(world.container);
        // Watches for the signal of a finished export, so the test can tell a message shown
        // instead of an export from one shown along with it.
        QSignalSpy exported(&view, &SettingsView::configExported);
        view.exportConfig();
        // An id of 0 means that no message has been shown yet, so any other id marks the first
        // one.
        QTRY_VERIFY(world.read(transientMessageProvider).id != 0);
        QCOMPARE(world.read(transientMessageProvider).text,
            QStringLiteral("No VPN configuration available. Connect first to generate a config."));
        QCOMPARE(exported.size(), 0);
    }

    // Sign-out takes the tunnel down first, then the token, then goes home.
    void signOutWhileConnectedDisconnectsFirst()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        world.connectTo(world.serverCalled(QStringLiteral("Nairobi")));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // Moves away from the home route first; otherwise finding the route at "/" in the end
        // would prove nothing.
        world.read(routerProvider)->go(QStringLiteral("/settings"));

        // Both listeners below write into this one list, which is how the order of two separate
        // states can be compared.
        QStringList order;
        auto connection
            = world.container.listen(connectionStateProvider, [&](const auto *, const VpnConnectionState &s) {
                  // The state on the way down is passed over and only the finished disconnect is
                  // noted: the token may go only after the tunnel is really down.
                  if (s == VpnConnectionState::disconnected)
                      order << QStringLiteral("disconnected");
              });
        // hasData() is asked first because the state may be loading or failed, and then there is
        // no value to look into.
        auto auth = world.container.listen(authStateProvider, [&](const auto *, const AsyncValue<AuthState> &s) {
            if (s.hasData() && !s.value()->is_authenticated)
                order << QStringLiteral("signed out");
        });
        // Stands for the screen being there. The sign-out is given this pointer and goes to the
        // home route while it is alive; a later test passes one that has expired.
        auto shown = std::make_shared<int>(0);
        awaitTask(SettingsView::_confirmLogout(world.container, shown));
        // The whole list is compared, so a repeated disconnect or a second sign-out would fail
        // here as well as a wrong order.
        QCOMPARE(order, (QStringList {QStringLiteral("disconnected"), QStringLiteral("signed out")}));
        QVERIFY(!world.driver->running);
        QVERIFY(!awaitTask(world.api->getToken()).has_value());
        QCOMPARE(world.read(routerProvider)->current().path, QStringLiteral("/"));
    }

    // A connect still running when the user signs out would bring its tunnel
    // up after a disconnect: the sign-out lets it finish, then takes it down.
    void signOutWhileConnectingEndsWithTheTunnelDown()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        // Five seconds on the world's own clock, which moves only when the test advances it. The
        // connect thus stays unfinished for as long as the test needs, without a real wait.
        world.driver->startTakes = std::chrono::seconds(5);
        // Held and not awaited: the connect has to be under way when the sign-out begins.
        auto connecting = world.connection().connect(world.serverCalled(QStringLiteral("Nairobi")));
        QTRY_VERIFY(!world.driver->started.isEmpty()); // the tunnel is starting
        QCOMPARE(world.state(), VpnConnectionState::connecting);
        auto shown = std::make_shared<int>(0);
        auto signingOut = SettingsView::_confirmLogout(world.container, shown);
        // Real time passes here while the world's clock stands still, so a sign-out that did not
        // wait for the connect would show up in the next check.
        QTest::qWait(50);
        QVERIFY(world.read(authStateProvider).value()->is_authenticated); // still waiting for the connect
        // Lets the driver's start finish. Only now can the connect complete and the waiting
        // sign-out go on to take the tunnel down.
        world.clock->advance(std::chrono::seconds(5));
        awaitTask(std::move(connecting));
        awaitTask(std::move(signingOut), 5000);
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(!world.driver->running);
        QVERIFY(!world.read(authStateProvider).value()->is_authenticated);
    }

    // A tunnel already going down is not waited for: the sign-out finishes
    // while the stop still runs (the clock stands still).
    void signOutWhileDisconnectingDoesNotWait()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        world.connectTo(world.serverCalled(QStringLiteral("Nairobi")));
        // Set after the connect, so that only the disconnect started on the next line is slowed
        // down.
        world.driver->stopTakes = std::chrono::seconds(5);
        auto disconnecting = world.connection().disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnecting);
        // Taken once the disconnect has begun. An equal count after the sign-out shows that it did
        // not ask the driver for a second stop.
        const int stops = world.driver->stops;
        auto shown = std::make_shared<int>(0);
        // The clock is not advanced before this, so a sign-out that waited for the stop could not
        // finish and the await would run into its limit.
        awaitTask(SettingsView::_confirmLogout(world.container, shown), 5000);
        QVERIFY(!world.read(authStateProvider).value()->is_authenticated);
        QCOMPARE(world.driver->stops, stops);
        QCOMPARE(world.state(), VpnConnectionState::disconnecting);
        // Ends the stop that is still pending, so the disconnect task completes before the world
        // is torn down.
        world.clock->advance(std::chrono::seconds(5));
        awaitTask(std::move(disconnecting));
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
    }

    // Gone before the sign-out finished: signed out all the same, but the
    // screen that is no more does not navigate.
    void signOutAfterTheScreenWentStaysWhereTheUserIs()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(kFreeDemo, kPassword);
        world.read(routerProvider)->go(QStringLiteral("/stats"));
        // The shared pointer is a temporary and dies at the end of this statement, so the weak one
        // has already expired when it is passed on. That is how a closed screen looks to the
        // sign-out.
        std::weak_ptr<void> gone = std::make_shared<int>(0);
        awaitTask(SettingsView::_confirmLogout(world.container, gone));
        QVERIFY(!world.read(authStateProvider).value()->is_authenticated);
        // Still the route set above. Compare the sign-out with a living pointer, which ends at
        // "/".
        QCOMPARE(world.read(routerProvider)->current().path, QStringLiteral("/stats"));
        QCOMPARE(world.driver->stops, 0); // nothing was up
    }

    // The links of both screens open once more when the first try fails.
    void linksOpenWithOneRetry_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("address");
        // Taken from the configuration, so the rows follow the base address and fix only the path
        // behind it.
        const QString web = AppConfig::webBaseUrl();
        QTest::newRow("upgrade") << QStringLiteral("upgrade") << web + QStringLiteral("/buy");
        QTest::newRow("faq") << QStringLiteral("faq") << web + QStringLiteral("/faq");
        QTest::newRow("report") << QStringLiteral("report") << QStringLiteral("mailto:support@veskvpn.com");
        QTest::newRow("privacy") << QStringLiteral("privacy") << web + QStringLiteral("/privacy");
        QTest::newRow("terms") << QStringLiteral("terms") << web + QStringLiteral("/terms");
        QTest::newRow("about privacy") << QStringLiteral("about privacy") << web + QStringLiteral("/privacy");
        QTest::newRow("about terms") << QStringLiteral("about terms") << web + QStringLiteral("/terms");
        QTest::newRow("dashboard") << QStringLiteral("dashboard") << web + QStringLiteral("/dashboard");
    }
    void linksOpenWithOneRetry()
    {
        QFETCH(QString, link);
        QFETCH(QString, address);
        auto launcher = std::make_shared<RecordingLauncher>();
        // Replaces the launcher for the whole world, so the three views attached below all reach
        // the recording one.
        ConnectionWorld world(m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(launcher)});
        SettingsView settings;
        settings.attach(world.container);
        AboutView about;
        about.attach(world.container);
        DevicesView devices;
        devices.attach(world.container);
        // One action for each row name. The functions hold references to the views, which live
        // until the end of the test.
        const QHash<QString, std::function<void()>> links {
            {QStringLiteral("upgrade"), [&] { settings.openUpgrade(); }},
            {QStringLiteral("faq"), [&] { settings.openFaq(); }},
            {QStringLiteral("report"), [&] { settings.reportProblem(); }},
            {QStringLiteral("privacy"), [&] { settings.openPrivacy(); }},
            {QStringLiteral("terms"), [&] { settings.openTerms(); }},
            {QStringLiteral("about privacy"), [&] { about.openPrivacy(); }},
            {QStringLiteral("about terms"), [&] { about.openTerms(); }},
            {QStringLiteral("dashboard"), [&] { devices.openDashboard(); }},
        };
        // A name without an entry would yield an empty function, and calling that throws. A new
        // row therefore needs an entry in the table above.
        links.value(link)();
        // Exactly two: the failed first try and one retry. The list is read straight after the
        // call, so the retry must not be put off until later.
        QCOMPARE(launcher->opened, (QStringList {address, address}));
    }

    // The support mailbox is a deployment setting; an override that could
    // add to the mail link is refused.
    void supportEmailOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("used");
        QTest::newRow("none") << QString() << QStringLiteral("support@veskvpn.com");
        QTest::newRow("a plain address") << QStringLiteral("help@example.org") << QStringLiteral("help@example.org");
        // Everything after the question mark would become part of the mail link's query and add a
        // copy recipient, so the whole value is dropped and the default used.
        QTest::newRow("with a query") << QStringLiteral("a@b.org?cc=x@y.org") << QStringLiteral("support@veskvpn.com");
        QTest::newRow("two recipients") << QStringLiteral("a@b.org,c@d.org") << QStringLiteral("support@veskvpn.com");
        // %0A stands for a line break once the link is decoded, so a value with a percent sign is
        // refused instead of being escaped.
        QTest::newRow("percent escapes") << QStringLiteral("a%0A@b.org") << QStringLiteral("support@veskvpn.com");
    }
    void supportEmailOverride()
    {
        QFETCH(QString, value);
        QFETCH(QString, used);
        // The setting has to be read anew on every call, as each row changes it within one
        // process. For the first row the variable is set but empty, which counts as no override.
        qputenv("VESKVPN_SUPPORT_EMAIL", value.toUtf8());
        const QString email = AppConfig::supportEmail();
        // Removed before the comparison, so a failed row cannot pass its mailbox on to the tests
        // that follow.
        qunsetenv("VESKVPN_SUPPORT_EMAIL");
        QCOMPARE(email, used);
    }

    void wireGuardAddressOverride_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("used");
        QTest::newRow("none") << QString() << QStringLiteral("https://www.wireguard.com/install/");
        QTest::newRow("HTTPS") << QStringLiteral("https://wg.example.org/")
                               << QStringLiteral("https://wg.example.org/");
        // An override has to be HTTPS. With plain HTTP the default address is used, not a
        // corrected form of the override.
        QTest::newRow("plain HTTP") << QStringLiteral("http://wg.example.org/")
                                    << QStringLiteral("https://www.wireguard.com/install/");
    }
    void wireGuardAddressOverride()
    {
        QFETCH(QString, value);
        QFETCH(QString, used);
        qputenv("VESKVPN_WIREGUARD_URL", value.toUtf8());
        const QString address = AppConfig::wireGuardProjectUrl();
        // Cleared before the check for the same reason as the mailbox: a failing comparison
        // returns at once.
        qunsetenv("VESKVPN_WIREGUARD_URL");
        QCOMPARE(address, used);
    }

    // Signed out: the gate, no banner, and the device list is never asked
    // for (it could only fail).
    void signedOutSeesTheGateOnly()
    {
        ConnectionWorld world(m_backend->baseUrl());
        DevicesView view;
        view.attach(world.container);
        QCOMPARE(view.phase(), QStringLiteral("gate"));
        QVERIFY(!view.showUpgradeBanner());
        // Gives a request sent by mistake time to come back and move the view to another phase,
        // which the second look would notice.
        QTest::qWait(100);
        QCOMPARE(view.phase(), QStringLiteral("gate"));
    }

    // The list in the order received, the banner for a free account, and a
    // removal that reloads the list.
    void removingADeviceReloadsTheList()
    {
        auto backend = freshBackend();
        Account account(backend->baseUrl(), kPremiumDemo);
        // Added before the view is attached, so both devices are in its first load. The order of
        // these two calls is the order expected in the list.
        const qint64 phone = account.addDevice(QStringLiteral("Pixel"), QStringLiteral("android"));
        account.addDevice(QStringLiteral("Workstation"), QStringLiteral("linux"));
        ConnectionWorld world(backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        DevicesView view;
        view.attach(world.container);
        QTRY_COMPARE(view.phase(), QStringLiteral("list"));
        QCOMPARE(deviceNames(view), (QStringList {QStringLiteral("Pixel"), QStringLiteral("Workstation")}));
        QVERIFY(!view.showUpgradeBanner()); // Premium

        view.remove(phone);
        // The removal and the reload run in the background, hence the wait. The other device must
        // remain, so an emptied list does not pass.
        QTRY_COMPARE(deviceNames(view), QStringList {QStringLiteral("Workstation")});
        // Still 0: a successful removal shows no message.
        QCOMPARE(world.read(transientMessageProvider).id, quint64(0));
    }

    // A removal the backend refuses keeps the device and says why.
    void aFailedRemovalKeepsTheDeviceAndSaysWhy()
    {
        auto backend = freshBackend();
        Account account(backend->baseUrl(), kFreeDemo);
        const qint64 phone = account.addDevice(QStringLiteral("Pixel"), QStringLiteral("android"));
        ConnectionWorld world(backend->baseUrl());
        world.signIn(kFreeDemo, kPassword);
        DevicesView view;
        view.attach(world.container);
        QTRY_COMPARE(view.phase(), QStringLiteral("list"));
        // Goes with the check in the test above: the banner is shown to a free account and not to
        // a premium one.
        QVERIFY(view.showUpgradeBanner()); // a free account
        // Gone behind the screen's back: the backend answers 404.
        QCOMPARE(account.removeDevice(phone), 200);

        // The view still lists the device, because the removal went through the other session. Its
        // own request now meets an id the backend no longer has.
        view.remove(phone);
        QTRY_VERIFY(world.read(transientMessageProvider).id != 0);
        const TransientMessage message = world.read(transientMessageProvider);
        // The fixed beginning and the cause are checked apart, so the wording between them may
        // change as long as the status stays in the message.
        QVERIFY2(message.text.startsWith(QStringLiteral("Failed to remove device: ")), qPrintable(message.text));
        QVERIFY2(message.text.contains(QStringLiteral("404")), qPrintable(message.text));
        QVERIFY(message.isError);
        QTest::qWait(200);
        // After the pause the device is still listed: a refused removal neither drops the entry
        // nor reloads the list, even though the backend has none left.
        QCOMPARE(deviceNames(view), QStringList {QStringLiteral("Pixel")});
    }

    void anEmptyAccountAndAFailedLoad()
    {
        // A backend of its own is a must here, since the test stops it and the shared one is
        // needed by the tests that follow.
        auto backend = freshBackend();
        ConnectionWorld world(backend->baseUrl());
        world.signIn(kFreeDemo, kPassword);
        DevicesView view;
        view.attach(world.container);
        // Signed in without devices gives its own phase, apart from the gate for signed-out users
        // and from the error checked below.
        QTRY_COMPARE(view.phase(), QStringLiteral("empty"));
        // The backend goes away: a reload fails and shows the error state.
        backend->stop();
        // The server is gone at this point, so the request fails. The view must move from "empty"
        // to "error" and not go on claiming that there are no devices.
        view.reload();
        QTRY_COMPARE(view.phase(), QStringLiteral("error"));
    }

    // The screens in a window: every control named for assistive tools and
    // reachable by Tab, switches pressed through the accessibility tree.
    void screensNameEveryControl_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("ready");
        QTest::newRow("settings") << QStringLiteral("features/settings/SettingsScreen.qml")
                                  << QStringLiteral("accountCard");
        // Nobody is signed in, so the devices screen shows its gate. The item waited for is
        // therefore the gate's sign-in button and not a list entry.
        QTest::newRow("devices") << QStringLiteral("features/devices/DevicesScreen.qml")
                                 << QStringLiteral("devices_account_gate_signin");
        QTest::newRow("about") << QStringLiteral("features/about/AboutScreen.qml") << QStringLiteral("aboutPrivacyRow");
    }
    void screensNameEveryControl()
    {
        QFETCH(QString, source);
        QFETCH(QString, ready);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(source));
        QTRY_VERIFY(window.visible(ready));
        // Counts the items looked at. An empty list of unnamed items would also come from a search
        // that found no controls, and the minimum of two rules that out.
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.contentItem(), &checked), QStringList());
        QVERIFY(checked >= 2);
    }

    void exportDialogKeepsTheAddressWhole_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<bool>("oneLine");
        // The same dialog at two widths: at 420 the address fits on one line, at 200 it has to
        // wrap.
        QTest::newRow("the client's width") << 420 << true;
        QTest::newRow("narrower than the address") << 200 << false;
    }

    // The download address is never split after "https://": it moves to a
    // line of its own, and only when even that line is too short does it
    // wrap, still inside the dialog.
    void exportDialogKeepsTheAddressWhole()
    {
        QFETCH(int, windowWidth);
        QFETCH(bool, oneLine);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        // Sized before loading, so the dialog is laid out at the width under test from the start.
        window.view.resize(windowWidth, 720);
        // The alias hands the dialog out as a property of the root item, which is how the C++ side
        // gets hold of it to call open.
        QVERIFY(window.loadQml("import QtQuick\nimport VeskVPN\n"
                               "Item { property alias dialog: dialog\n"
                               " ExportDialog { id: dialog; path: '/home/ada/veskvpn.conf';"
                               " wireGuardUrl: 'https://www.wireguard.com/install/' } }"));
        QMetaObject::invokeMethod(window.view.rootObject()->property("dialog").value<QObject *>(), "open");
        QTRY_VERIFY(window.visible(QStringLiteral("exportWireGuardAddress")));
        QQuickItem *address = window.item(QStringLiteral("exportWireGuardAddress"));
        QQuickItem *step = window.item(QStringLiteral("exportStepDownload"));
        // The width is 0 until the layout has run, and measuring before that would compare empty
        // rectangles.
        QTRY_VERIFY(address->width() > 0);
        QCOMPARE(address->property("lineCount").toInt() == 1, oneLine);
        // Put into the coordinates of the step around it, so that left and right can be compared
        // with the step's own width.
        const QRectF inStep = address->mapRectToItem(step, QRectF(0, 0, address->width(), address->height()));
        // Half a pixel is allowed on the right for the rounding of text widths; nothing is allowed
        // on the left.
        QVERIFY2(inStep.left() >= 0 && inStep.right() <= step->width() + 0.5,
            qPrintable(
                QStringLiteral("address at %1..%2 of %3").arg(inStep.left()).arg(inStep.right()).arg(step->width())));
        if (oneLine)
            QCOMPARE(inStep.left(), 0.0); // on a line of its own, not after "from"
    }

    // Settings and About show the release the package carries.
    void bothScreensShowTheRelease()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow about(world.container);
        QVERIFY(about.load(QStringLiteral("features/about/AboutScreen.qml")));
        QTRY_VERIFY(about.visible(QStringLiteral("aboutVersion")));
        // The same number stands in this text and in the settings row below, so a new release has
        // to change both.
        QCOMPARE(about.text(QStringLiteral("aboutVersion")), QStringLiteral("Version 1.0.0"));
        ScreenWindow settings(world.container);
        QVERIFY(settings.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        // Asks only that the row exists, not that it is visible, because its value can be read
        // either way.
        QTRY_VERIFY(settings.item(QStringLiteral("versionRow")));
        QCOMPARE(settings.item(QStringLiteral("versionRow"))->property("value").toString(), QStringLiteral("1.0.0"));
    }

    // The list, its sheet and the removal question, driven only through
    // the accessibility tree; every control on the way is named.
    void devicesListThroughTheAccessibilityTree()
    {
        auto backend = freshBackend();
        Account account(backend->baseUrl(), kPremiumDemo);
        const qint64 phone = account.addDevice(QStringLiteral("Pixel"), QStringLiteral("android"));
        ConnectionWorld world(backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/devices/DevicesScreen.qml")));
        const QString item = QStringLiteral("deviceItem_%1").arg(phone);
        QTRY_VERIFY(window.visible(item));
        QCOMPARE(unnamedInteractiveItems(window.view.contentItem()), QStringList());
        // Presses a control the way an assistive tool would. It returns a bool because QVERIFY
        // cannot be used in a function with a result. True means only that the press was sent; the
        // waits after each call check what it did.
        const auto press = [&](const QString &name) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.item(name));
            if (!accessible || !accessible->actionInterface())
                return false;
            accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return true;
        };
        QVERIFY(press(item));
        QTRY_VERIFY(window.visible(QStringLiteral("deviceDetailsName")));
        QCOMPARE(window.text(QStringLiteral("deviceDetailsName")), QStringLiteral("Pixel"));
        QVERIFY(press(QStringLiteral("removeDeviceButton")));
        QTRY_VERIFY(window.visible(QStringLiteral("removeDeviceDialogCancel")));
        // The sheet closed before the question opened.
        QTRY_VERIFY(!window.visible(QStringLiteral("removeDeviceButton")));
        // Looked at again with the question open, since its buttons were not there for the first
        // look.
        QCOMPARE(unnamedInteractiveItems(window.view.contentItem()), QStringList());
        QVERIFY(press(QStringLiteral("removeDeviceDialogCancel")));
        QTRY_VERIFY(!window.visible(QStringLiteral("removeDeviceDialogCancel")));
        // Gives a removal sent in spite of Cancel time to reach the backend before the devices are
        // counted.
        QTest::qWait(100);
        QVERIFY(window.visible(item));
        // Asks the backend through the test's own session, so the count does not depend on what
        // the screen has loaded.
        QCOMPARE(account.http.get(QStringLiteral("/peers"), account.bearer)
                     .body.value(QStringLiteral("data"))
                     .toArray()
                     .size(),
            1);
    }

    // A device's name is whatever the device that joined the account sent,
    // and a token is shared by link: markup in a name shows as the
    // characters it is, in the list, in its sheet and in the removal
    // question, and can neither hide text nor add lines or pictures.
    void aDeviceNameShowsAsItsCharacters()
    {
        auto backend = freshBackend();
        Account account(backend->baseUrl(), kPremiumDemo);
        // Read as markup this would be a bold P with an x three lines below it. As plain
        // characters it is one long line, so both its width and its line count tell the two apart.
        const QString name = QStringLiteral("<b>P</b><br><br><br>x");
        const qint64 phone = account.addDevice(name, QStringLiteral("android"));
        ConnectionWorld world(backend->baseUrl());
        world.signIn(kPremiumDemo, kPassword);
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/devices/DevicesScreen.qml")));
        const QString item = QStringLiteral("deviceItem_%1").arg(phone);
        QTRY_VERIFY(window.visible(item));

        // Returns an empty text when all is well and otherwise what was measured, so that a
        // failing comparison prints the numbers.
        const auto drawnAsCharacters = [&window, &name](const QString &labelName) {
            QQuickItem *label = window.item(labelName);
            if (!label)
                return QStringLiteral("%1 is missing").arg(labelName);
            // Uses the label's own font, as the list and the sheet may draw the name in different
            // sizes.
            const QFontMetricsF metrics(label->property("font").value<QFont>());
            const qreal drawn = label->property("contentWidth").toReal();
            const int lines = label->property("lineCount").toInt();
            // The text property alone proves little, because it keeps the markup even when the
            // label draws it as formatting. The drawn width must be within 2 pixels of the width
            // of the raw characters, all on one line.
            if (label->property("text").toString() != name || lines != 1
                || qAbs(drawn - metrics.horizontalAdvance(name)) >= 2)
                return QStringLiteral("%1: %2 lines, %3 wide").arg(labelName).arg(lines).arg(drawn);
            return QString();
        };
        QCOMPARE(drawnAsCharacters(QStringLiteral("deviceName_%1").arg(phone)), QString());
        QVERIFY(window.click(item));
        QTRY_VERIFY(window.visible(QStringLiteral("deviceDetailsName")));
        QCOMPARE(drawnAsCharacters(QStringLiteral("deviceDetailsName")), QString());

        QVERIFY(window.click(QStringLiteral("removeDeviceButton")));
        QTRY_VERIFY(window.visible(QStringLiteral("removeDeviceDialogBody")));
        QQuickItem *question = window.item(QStringLiteral("removeDeviceDialogBody"));
        QVERIFY(question->property("text").toString().contains(name));
        // The sentence and the name take two lines at most; read as markup,
        // the breaks alone would add three.
        QVERIFY2(question->property("lineCount").toInt() <= 2,
            qPrintable(QString::number(question->property("lineCount").toInt())));
    }

    void switchesActFromTheAccessibilityTree_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("auto-connect") << QStringLiteral("autoConnectRowSwitch");
        QTest::newRow("kill switch") << QStringLiteral("killSwitchRowSwitch");
        QTest::newRow("LAN access") << QStringLiteral("lanAccessRowSwitch");
    }
    // (Start at login has a test of its own: it writes outside the settings.)
    // Screen readers read the switch as a check box and hear it on or off:
    // a switch that is not checkable is read as a plain push button.
    void switchesActFromTheAccessibilityTree()
    {
        QFETCH(QString, name);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QTRY_VERIFY(window.item(name));
        // Picks the setting by the start of the row name: "lan", "auto", and everything else is
        // the kill switch. A new row with another beginning needs a branch here, or it would watch
        // the wrong setting.
        const auto value = [&] {
            const AppSettings s = world.read(settingsProvider);
            if (name.startsWith(QLatin1String("lan")))
                return s.lanAccess;
            return name.startsWith(QLatin1String("auto")) ? s.autoConnect : s.killSwitch;
        };
        // Asked for once and kept. Its state() is read anew each time, so the later checks see the
        // current value.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.item(name));
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->role(), QAccessible::CheckBox);
        QVERIFY(!accessible->state().checked);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        // The setting is waited for first and the drawn switch after it, as the switch follows the
        // stored value and does not lead it.
        QTRY_VERIFY(value());
        QTRY_VERIFY(window.item(name)->property("checked").toBool());
        QVERIFY(accessible->state().checked);
        // A click flips it back; the switch follows the cell.
        QVERIFY(window.click(name));
        QTRY_VERIFY(!value());
        QTRY_VERIFY(!window.item(name)->property("checked").toBool());
        QVERIFY(!accessible->state().checked);
        // Space, as on any check box: the cell decides, the switch follows.
        QTest::keyClick(&window.view, Qt::Key_Space);
        QTRY_VERIFY(value());
        QTRY_VERIFY(window.item(name)->property("checked").toBool());
    }

    // "Start at login" writes and removes the desktop's autostart entry
    // through the settings cell; when the entry cannot be written the switch
    // stays off and the user is told.
    void startAtLoginSwitch()
    {
        QTemporaryDir config;
        // Points the service at a temporary folder and a fixed program path, so the test neither
        // reads nor changes the autostart entries of the machine it runs on.
        const auto autostart = std::make_shared<AutostartService>(config.path(), QStringLiteral("/usr/bin/veskvpn"));
        ConnectionWorld world(m_backend->baseUrl(), {autostartServiceProvider.overrideWithValue(autostart)});
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        const QString name = QStringLiteral("startAtLoginRowSwitch");
        QTRY_VERIFY(window.item(name));
        QVERIFY(!window.item(name)->property("checked").toBool());

        QVERIFY(window.click(name));
        QTRY_VERIFY(world.read(settingsProvider).startAtLogin);
        // Checked without a wait: the entry must already be on disk when the setting reads as on,
        // so the setting never promises what is not there.
        QVERIFY(QFileInfo(autostart->entryPath()).isFile());
        QTRY_VERIFY(window.item(name)->property("checked").toBool());
        QVERIFY(window.click(name));
        QTRY_VERIFY(!world.read(settingsProvider).startAtLogin);
        // The same order when turning off: the entry is gone by the time the setting reads as off.
        QVERIFY(!QFileInfo::exists(autostart->entryPath()));

        // A file where the autostart folder belongs: nothing can be written.
        QFile blocker(autostart->autostartFolder());
        // Creating the QFile object above touched nothing on disk. The folder left by the first
        // part has to go before a plain file can take its name.
        QVERIFY(QDir(autostart->autostartFolder()).removeRecursively());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(window.click(name));
        QTRY_COMPARE(world.read(transientMessageProvider).text, QStringLiteral("Could not turn on start at login"));
        // Read right after the message: the setting must not have been turned on before the entry
        // was written.
        QVERIFY(!world.read(settingsProvider).startAtLogin);
        QTRY_VERIFY(!window.item(name)->property("checked").toBool());
    }

    // A change the preference file cannot take (a folder in its place, a
    // read-only folder, a full disk) is not kept; the user is told why and
    // where, rather than left to find the switch back as it was.
    void aSettingThatCannotBeSavedSaysSo_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("auto-connect") << QStringLiteral("auto-connect");
        QTest::newRow("kill switch") << QStringLiteral("kill switch");
        QTest::newRow("theme") << QStringLiteral("theme");
        QTest::newRow("DNS servers") << QStringLiteral("DNS servers");
    }
    void aSettingThatCannotBeSavedSaysSo()
    {
        QFETCH(QString, setting);
        ConnectionWorld world(m_backend->baseUrl());
        SettingsView view;
        view.attach(world.container);
        // A copy of all settings, compared as a whole at the end, so a failed save may not change
        // any other setting either.
        const AppSettings before = world.read(settingsProvider);
        const QString file = world.prefs->filePath();
        // The result is ignored because there may be no file yet. A folder is then put in its
        // place, which cannot be opened for writing even by root, whereas a read-only mode would
        // not stop root.
        QFile::remove(file);
        QVERIFY(QDir().mkdir(file));

        // Each value differs from its default; otherwise an unchanged setting would look like one
        // that was properly taken back. The last branch serves the DNS row.
        if (setting == QLatin1String("auto-connect"))
            view.setAutoConnect(true);
        else if (setting == QLatin1String("kill switch"))
            view.setKillSwitch(true);
        else if (setting == QLatin1String("theme"))
            view.setThemeMode(QStringLiteral("light"));
        else
            view.saveDnsServers(QStringLiteral("9.9.9.9"));

        QTRY_VERIFY(world.read(transientMessageProvider).id != 0);
        const TransientMessage message = world.read(transientMessageProvider);
        QVERIFY(message.isError);
        QVERIFY2(message.text.startsWith(QLatin1String("Could not save the setting: ")), qPrintable(message.text));
        QVERIFY2(message.text.contains(file), qPrintable(message.text));
        QCOMPARE(world.read(settingsProvider), before);
        // The folder is still there: saving must not clear away what stands at its path.
        QVERIFY(QFileInfo(file).isDir());
    }

    // The DNS dialog: the current text, presets, Save stores the text as
    // typed, Escape and Cancel store nothing.
    void dnsDialog()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsServersRow")));
        // The default text, which shows that the world starts with no stored DNS setting.
        QCOMPARE(window.text(QStringLiteral("dnsServersRowSubtitle")), QStringLiteral("8.8.8.8,1.1.1.1"));

        QVERIFY(window.click(QStringLiteral("dnsServersRow")));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsField")));
        QCOMPARE(window.text(QStringLiteral("dnsField")), QStringLiteral("8.8.8.8,1.1.1.1"));
        QVERIFY(!window.visible(QStringLiteral("dnsHint")));
        QVERIFY(window.click(QStringLiteral("dnsPresetQuad9")));
        // A preset replaces the whole text in the field and is not added to it; the second preset
        // below shows the same.
        QCOMPARE(window.text(QStringLiteral("dnsField")), QStringLiteral("9.9.9.9, 149.112.112.112"));
        QVERIFY(window.click(QStringLiteral("dnsPresetCloudflare")));
        QCOMPARE(window.text(QStringLiteral("dnsField")), QStringLiteral("1.1.1.1, 1.0.0.1"));
        // Escape: closed, nothing stored.
        QTest::keyClick(&window.view, Qt::Key_Escape);
        QTRY_VERIFY(!window.visible(QStringLiteral("dnsField")));
        // The presets have only changed the field. Settings change on Save, so after Escape the
        // old text is still in place.
        QCOMPARE(world.read(settingsProvider).dnsServers, QStringLiteral("8.8.8.8,1.1.1.1"));

        // Typed text with a host name: pointed out, stored exactly.
        QVERIFY(window.click(QStringLiteral("dnsServersRow")));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsField")));
        QQuickItem *field = window.item(QStringLiteral("dnsField"));
        // Set directly and not typed key by key; the hint has to follow the text however it
        // changes.
        field->setProperty("text", QStringLiteral(" 1.1.1.1 , dns.google"));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsHint")));
        QCOMPARE(window.text(QStringLiteral("dnsHint")), QStringLiteral("Not an IP address: dns.google"));
        // A screen reader hears it with the field, as its description.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Not an IP address: dns.google"));
        field->setProperty("text", QStringLiteral("1.1.1.1"));
        QTRY_VERIFY(!window.visible(QStringLiteral("dnsHint")));
        // The description must go along with the hint, or a screen reader would go on reporting an
        // entry that has been corrected.
        QVERIFY(!accessible->text(QAccessible::Description).contains(QStringLiteral("Not an IP address")));
        field->setProperty("text", QStringLiteral(" 1.1.1.1 , dns.google"));
        // Saved while the hint is showing: the hint informs and does not block Save.
        QVERIFY(window.click(QStringLiteral("dnsDialogSave")));
        QTRY_COMPARE(world.read(settingsProvider).dnsServers, QStringLiteral(" 1.1.1.1 , dns.google"));
        QTRY_COMPARE(window.text(QStringLiteral("dnsServersRowSubtitle")), QStringLiteral(" 1.1.1.1 , dns.google"));

        // Cancel stores nothing either.
        QVERIFY(window.click(QStringLiteral("dnsServersRow")));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsPresetGoogle")));
        QVERIFY(window.click(QStringLiteral("dnsPresetGoogle")));
        QVERIFY(window.click(QStringLiteral("dnsDialogCancel")));
        QTRY_VERIFY(!window.visible(QStringLiteral("dnsField")));
        // The value saved before, not the preset just clicked.
        QCOMPARE(world.read(settingsProvider).dnsServers, QStringLiteral(" 1.1.1.1 , dns.google"));
    }

    // The section titles are headings to a screen reader (which moves from
    // heading to heading), in order; a section without a title has none.
    void sectionTitlesAreHeadings()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("dnsServersRow")));
        QStringList headings;
        // Held in a std::function because the lambda calls itself and needs a name for that. A
        // heading is noted before its own children are visited, so the list comes out in the order
        // of the tree.
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface *child = node->child(i);
                // An interface may report a child and still return null for it, so this is tested
                // before the child is used.
                if (!child)
                    continue;
                if (child->role() == QAccessible::Heading)
                    headings << child->text(QAccessible::Name);
                walk(child);
            }
        };
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(&window.view);
        QVERIFY(root);
        walk(root);
        // Only the first three are fixed; further sections may follow without changing this test.
        QCOMPARE(headings.mid(0, 3),
            (QStringList {QStringLiteral("ACCOUNT"), QStringLiteral("APPEARANCE"), QStringLiteral("VPN SETTINGS")}));
        // Catches a section without a title that still announces a heading: it would appear as an
        // empty name, which equals the null text here.
        QVERIFY(!headings.contains(QString()));
    }

    // Theme segments: the one of the current mode is selected; a tap on the
    // selected one still asks again. Screen readers read them as radio
    // buttons, the selected one checked.
    void themeSegments()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/settings/SettingsScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("themeSegment_dark")));
        // Dark is the mode a world without stored settings starts in, and the loop below counts on
        // that.
        QVERIFY(window.item(QStringLiteral("themeSegment_dark"))->property("selected").toBool());
        // Looks the segment up again on each call, so the state read is the one at that moment.
        const auto read = [&](const QString &name) {
            return QAccessible::queryAccessibleInterface(window.item(QStringLiteral("themeSegment_") + name));
        };
        for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}) {
            QVERIFY(read(mode));
            QCOMPARE(read(mode)->role(), QAccessible::RadioButton);
            // The state flags are bit fields, so the value is turned into a plain bool for
            // QCOMPARE, which wants both sides to be of the same type.
            QCOMPARE(bool(read(mode)->state().checked), mode == QLatin1String("dark"));
        }
        QVERIFY(window.click(QStringLiteral("themeSegment_system")));
        QTRY_COMPARE(world.read(settingsProvider).themeMode, ThemeMode::system);
        QTRY_VERIFY(window.item(QStringLiteral("themeSegment_system"))->property("selected").toBool());
        // Exactly one segment is selected: the old one has to be released when the new one is
        // taken.
        QVERIFY(!window.item(QStringLiteral("themeSegment_dark"))->property("selected").toBool());
        QVERIFY(read(QStringLiteral("system"))->state().checked);
        QVERIFY(!read(QStringLiteral("dark"))->state().checked);
    }
};

// Supplies main() with the application object the windows need. The moc include after it is
// required because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestDevicesSettings)
#include "tst_devices_settings.moc"
