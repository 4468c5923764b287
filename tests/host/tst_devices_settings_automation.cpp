/*
 * Runs whole-client tests of the device list, the settings, the configuration export and sign-out,
 * by sending text commands to a started client and checking its answers. init() gives a test its
 * own backend and client and cleanup() drops both, while the display from initTestCase() serves
 * the whole run. The bool helpers in the class poll until a step has taken effect, whereas a plain
 * request() compared with QCOMPARE looks just once and so belongs after a step that has waited.
 * Where a test needs devices on the server, or wants the server's own view, an Account speaks to
 * the same backend over HTTP with its own token.
 */
#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QTest>

#include <sys/stat.h>

// The devices and settings screens of the real client in a real window
// (Xvfb with Mesa), against the reference backend, driven through the
// automation socket. A signed-in client signs in to the backend's seeded
// demo accounts through the real API ("signin"); the tunnel is the test
// build's stand-in, so connecting needs no root.
using vesk::test::AutomationClient;
using vesk::test::JsonHttp;
using vesk::test::JsonReply;
using vesk::test::RunningClient;

namespace {

// An upper bound in milliseconds, not a delay: QTest::qWaitFor returns as soon as its condition
// holds, so a larger value costs time only where a step fails.
constexpr int kStepMs = 20000;
constexpr int kStartMs = 90000;
// The seeded catalogue's Nairobi server.
constexpr qint64 kNairobi = 7;
// Shared by both demo accounts. signIn() sends it through the client and Account over HTTP, so it
// has to match what the backend seeds.
const QString kPassword = QStringLiteral("demo-password");
// The two accounts differ in their plan, and the tests rely on it: the upgrade banner is expected
// for this one and must stay hidden for the premium one.
const QString kFreeDemo = QStringLiteral("demo@veskvpn.test");
const QString kPremiumDemo = QStringLiteral("premium@veskvpn.test");

// Builds the answer expected for a text value. The text goes into a one-element array, which
// prints as ["android"]; mid(1) and chopped(1) take the brackets off, leaving ok "android". The
// JSON writer does the escaping, so quotes or backslashes in the text come out as JSON has them.
QString quoted(const QString &text)
{
    return QStringLiteral("ok ")
        + QString::fromUtf8(QJsonDocument(QJsonArray {text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Returns the permission bits of the path, or -1 when it cannot be read, a value no real mode can
// equal. lstat looks at a link itself, not at the file behind it, so a link in place of a file
// does not pass with that file's mode.
int fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the permissions with the set-ID and sticky bits: a
    // regular file's 0100600 becomes 0600.
    return int(info.st_mode & 07777);
}

} // namespace

// Members are destroyed in reverse order of declaration, so client, backend and display go in that
// order even where cleanup() has not reset them. Keep the declarations in this order.
class TestDevicesSettingsAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    std::unique_ptr<vesk::test::BackendProcess> m_backend;
    // Null until init() has made it and again after cleanup(). The helpers below all reach it
    // through ui(), so they may be called only in between.
    std::unique_ptr<RunningClient> m_client;

    // Fetches the automation client anew on each call, as init() replaces m_client for every test
    // and a kept reference would dangle.
    AutomationClient &ui() { return m_client->automation(); }
    // Waits until the router has finished changing pages. Needed after a push or pop, before the
    // new page is clicked or read.
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }
    bool shows(const QString &name) { return ui().waitFor(name, QStringLiteral("visible"), true, kStepMs); }
    // Waits for the item to go. Comparing a "visible" request with "ok false" instead looks once,
    // and would fail on an item that is still closing.
    bool hides(const QString &name) { return ui().waitFor(name, QStringLiteral("visible"), false, kStepMs); }
    bool says(const QString &name, const QString &text)
    {
        return ui().waitFor(name, QStringLiteral("text"), QJsonValue(text), kStepMs);
    }
    // Puts the page on top of the current one, so "pop" leads back to where the test was. A
    // refused push fails at once, without waiting for the router.
    bool open(const QString &path)
    {
        return ui().request(QStringLiteral("push ") + path) == QLatin1String("ok") && settled();
    }
    // The two-argument arg() fills both places in one pass, so a percent sign in the address could
    // not be taken for a placeholder. The command is given the step limit, as its answer depends
    // on a round trip to the backend.
    bool signIn(const QString &email)
    {
        return ui().request(QStringLiteral("signin %1 %2").arg(email, kPassword), kStepMs) == QLatin1String("ok");
    }
    // The settings are taller than the window: Tab walks down to the button
    // (the screen keeps the focused item in view), and Return presses it.
    bool pressByKeyboard(const QString &name)
    {
        // The focus is looked at before each Tab, so a button that already has it is pressed
        // straight away. Thirty rounds reach a button at most 29 Tabs away: the Tab of the last
        // round is not followed by another look, and the result is false.
        for (int i = 0; i < 30; ++i) {
            if (ui().get(name, QStringLiteral("activeFocus")).toBool())
                return ui().request(QStringLiteral("key Return")) == QLatin1String("ok");
            if (ui().request(QStringLiteral("key Tab")) != QLatin1String("ok"))
                return false;
        }
        return false;
    }
    // Judges by the status text of the home screen, so that screen has to be the one on show.
    bool connected()
    {
        return ui().waitFor(QStringLiteral("connectionStatusText"), QStringLiteral("text"),
            QJsonValue(QStringLiteral("YOU ARE CONNECTED")), kStepMs);
    }
    bool startClient()
    {
        // Other whole-client tests on this machine may hold the
        // single-instance guard for a while.
        if (!m_client->start(kStartMs))
            return false;
        // A started process is not yet a screen that can be driven: the connect button has to be
        // visible and the router idle before a test sends its first command.
        return ui().waitFor(QStringLiteral("connectButton"), QStringLiteral("visible"), true, kStepMs) && settled();
    }

    // The account's own way to the backend, beside the client.
    struct Account
    {
        // Logs in at construction, so http has to be built in the initialiser list before the body
        // uses it. An answer without a token leaves bearer empty, because a missing JSON key reads
        // as an empty string.
        Account(const QString &baseUrl, const QString &email) : http(baseUrl)
        {
            bearer = http.post(QStringLiteral("/auth/login"),
                             QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}})
                         .body.value(QStringLiteral("bearer_token"))
                         .toString();
        }
        // Registers a device on the Nairobi server and returns the id the backend gave it, or 0
        // when the answer holds none. The tests build item names such as deviceItem_<id> from it.
        qint64 addDevice(const QString &name, const QString &type)
        {
            return http
                .post(QStringLiteral("/peers"),
                    QJsonObject {{QStringLiteral("server_id"), kNairobi}, {QStringLiteral("device_name"), name},
                        {QStringLiteral("device_type"), type}},
                    bearer)
                .body.value(QStringLiteral("data"))
                .toObject()
                .value(QStringLiteral("id"))
                .toInteger();
        }
        // Hands back the HTTP status rather than a bool, so that a test can insist on the exact
        // code.
        int removeDevice(qint64 id)
        {
            return http.call("DELETE", QStringLiteral("/peers/%1").arg(id), {}, bearer).status;
        }
        JsonHttp http;
        // Sent along with the device calls. It comes from this object's own login, not from the
        // one signIn() makes in the client.
        QString bearer;
    };

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        // A QSKIP in initTestCase() skips all tests of the class, so a machine without a usable
        // display reports a skip and not a failure.
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
    }

    // Every test: a backend of its own (device limits start afresh) and a
    // returning signed-out user on the home screen.
    void init()
    {
        // Started before the client, because its base URL goes into the client's options.
        m_backend = std::make_unique<vesk::test::BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.display = m_display->display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        m_client = std::make_unique<RunningClient>(options);
        // When this check fails, Qt Test does not run the test function, so the tests can take a
        // client on the home screen for granted.
        QVERIFY2(startClient(), qPrintable(m_client->whyNotStarted() + QLatin1Char(' ') + ui().last()));
    }

    void cleanup()
    {
        // The client goes first, so that it does not outlive the backend it talks to.
        m_client.reset();
        m_backend.reset();
    }

    void devicesSignedOutShowOnlyTheGate()
    {
        QVERIFY2(open(QStringLiteral("/devices")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("devicesAccountGate")), qPrintable(ui().last()));
        // Looked at once, after the gate has come up. Before that the page might not have decided
        // what to show, and "false" would prove nothing.
        QCOMPARE(ui().request(QStringLiteral("visible devicesUpgradeBanner")), QStringLiteral("ok false"));
        QCOMPARE(ui().request(QStringLiteral("visible devicesList")), QStringLiteral("ok false"));
        QVERIFY2(ui().click(QStringLiteral("devices_account_gate_signin")), qPrintable(ui().last()));
        // The click only sets the navigation off, so the route is polled. Its answer is a JSON
        // string, hence the quotes inside the expected text.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("route")) == QStringLiteral("ok \"/login\""); }, kStepMs));
    }

    // An account whose plan is full cannot register this device: the
    // connect ends disconnected and the user is told once, not again on the
    // next visit of the page.
    void aFullDeviceLimitIsToldOnceOnConnect()
    {
        Account account(m_backend->baseUrl(), kPremiumDemo);
        // With these three registered, the client's own device is one too many for the plan, which
        // is what the connect below has to run into.
        for (const char *name : {"Pixel", "Workstation", "Tablet"})
            account.addDevice(QString::fromLatin1(name), QStringLiteral("android"));
        QVERIFY2(signIn(kPremiumDemo), qPrintable(ui().last()));
        QVERIFY2(open(QStringLiteral("/")), qPrintable(ui().last()));
        // The devices above are on Nairobi; the page's server is another one.
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Both conditions are needed: an empty title means no server is chosen yet, and it
                // would pass the Nairobi check by itself.
                const QString title = ui().request(QStringLiteral("text serverCardTitle"));
                return title != QStringLiteral("ok \"\"") && !title.contains(QLatin1String("Nairobi"));
            },
            kStepMs));

        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        const QString told = QStringLiteral("Device limit reached \u2014 disconnect another device or go Premium");
        QVERIFY2(says(QStringLiteral("snackbarText"), told), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("connectionStatusText"), QStringLiteral("NOT CONNECTED")), qPrintable(ui().last()));
        // The message has to be gone before the page is left. Otherwise the last check could not
        // tell a leftover from one shown a second time.
        QVERIFY2(hides(QStringLiteral("snackbar")), qPrintable(ui().last()));

        // Away and back: the error was shown and is not shown again.
        QVERIFY2(ui().click(QStringLiteral("statsTab")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("homeTab")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("connectButton")), qPrintable(ui().last()));
        // "Not shown" is already true here, so there is nothing to wait for. The fixed half second
        // gives a repeated message time to appear.
        QTest::qWait(500);
        QCOMPARE(ui().request(QStringLiteral("visible snackbar")), QStringLiteral("ok false"));
    }

    void devicesSignedInListDetailsAndRemove()
    {
        Account account(m_backend->baseUrl(), kPremiumDemo);
        // Both devices exist before the page is opened, so its first load has to bring them. Their
        // ids name the rows.
        const qint64 phone = account.addDevice(QStringLiteral("Pixel"), QStringLiteral("android"));
        const qint64 desk = account.addDevice(QStringLiteral("Workstation"), QStringLiteral("linux"));
        QVERIFY2(signIn(kPremiumDemo), qPrintable(ui().last()));
        QVERIFY2(open(QStringLiteral("/devices")), qPrintable(ui().last()));
        const QString phoneItem = QStringLiteral("deviceItem_%1").arg(phone);
        const QString deskItem = QStringLiteral("deviceItem_%1").arg(desk);
        QVERIFY2(shows(phoneItem), qPrintable(ui().last()));
        QVERIFY2(shows(deskItem), qPrintable(ui().last()));
        QCOMPARE(
            ui().request(QStringLiteral("get deviceIcon_%1 name").arg(phone)), quoted(QStringLiteral("android")));
        // Premium: no banner.
        QCOMPARE(ui().request(QStringLiteral("visible devicesUpgradeBanner")), QStringLiteral("ok false"));

        QVERIFY2(ui().click(phoneItem), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("deviceDetailsSheet"), QStringLiteral("opened"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("deviceDetailsName"), QStringLiteral("Pixel")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("deviceDetailsProtocol"), QStringLiteral("WIREGUARD")), qPrintable(ui().last()));
        // This name follows from the server_id 7 that addDevice() sent; the client has to resolve
        // it to the catalogue's entry.
        QVERIFY2(says(QStringLiteral("deviceDetailsServer"), QStringLiteral("Nairobi")), qPrintable(ui().last()));

        QVERIFY2(ui().click(QStringLiteral("removeDeviceButton")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        // \x22 is a double quote. A hex escape takes in every hex digit that follows it, so this
        // works because P is not one; a name starting with 0-9 or A-F, such as "Desk", would need
        // the literal split after the escape.
        QVERIFY2(says(QStringLiteral("removeDeviceDialogBody"),
                     QStringLiteral("Are you sure you want to remove \x22Pixel\x22?")),
            qPrintable(ui().last()));
        // Cancel first: nothing happens.
        QVERIFY2(ui().click(QStringLiteral("removeDeviceDialogCancel")), qPrintable(ui().last()));
        // Waits for the dialog to close before the row is clicked again, so that the second round
        // starts from the plain list.
        QVERIFY2(hides(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        QVERIFY2(shows(phoneItem), qPrintable(ui().last()));

        QVERIFY2(ui().click(phoneItem), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("deviceDetailsSheet"), QStringLiteral("opened"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("removeDeviceButton")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        // The list reloads without it.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("exists ") + phoneItem) == QStringLiteral("ok false"); },
            kStepMs));
        // The other row must still be there: an emptied or failed list would also make the removed
        // row disappear.
        QVERIFY2(shows(deskItem), qPrintable(ui().last()));
        // Asks the backend itself. One device left of two shows that the removal reached the
        // server and did not just change the screen.
        const JsonReply peers = account.http.get(QStringLiteral("/peers"), account.bearer);
        QCOMPARE(peers.body.value(QStringLiteral("data")).toArray().size(), 1);
    }

    // Makes the client's list go stale on purpose: the page has loaded the device when it is
    // deleted through the account's own connection, so the client's request is the one that fails.
    void aFailedRemovalKeepsTheDeviceAndSaysWhy()
    {
        Account account(m_backend->baseUrl(), kFreeDemo);
        const qint64 phone = account.addDevice(QStringLiteral("Pixel"), QStringLiteral("android"));
        QVERIFY2(signIn(kFreeDemo), qPrintable(ui().last()));
        QVERIFY2(open(QStringLiteral("/devices")), qPrintable(ui().last()));
        const QString phoneItem = QStringLiteral("deviceItem_%1").arg(phone);
        QVERIFY2(shows(phoneItem), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("devicesUpgradeBanner")), qPrintable(ui().last()));
        // Removed elsewhere meanwhile: the backend answers 404.
        QCOMPARE(account.removeDevice(phone), 200);

        QVERIFY2(ui().click(phoneItem), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("deviceDetailsSheet"), QStringLiteral("opened"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("removeDeviceButton")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("removeDeviceDialogConfirm")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("snackbar")), qPrintable(ui().last()));
        const QString message = ui().value(QStringLiteral("text snackbarText")).toString();
        // Only the fixed beginning and the status code are checked, which leaves the wording
        // between them free to change.
        QVERIFY2(message.startsWith(QStringLiteral("Failed to remove device: ")), qPrintable(message));
        QVERIFY2(message.contains(QStringLiteral("404")), qPrintable(message));
        QVERIFY2(shows(phoneItem), qPrintable(ui().last()));
    }

    // Switches, theme and DNS go to the settings cell: the connect page
    // shows them at once and the next start loads them.
    void settingsPersistAcrossARestart()
    {
        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("killSwitchRowSwitch")), qPrintable(ui().last()));
        // A click toggles the switch, so the start value matters: from "on", the same click would
        // turn it off and the wait below would fail.
        QCOMPARE(ui().request(QStringLiteral("get killSwitchRowSwitch checked")), QStringLiteral("ok false"));
        QVERIFY2(ui().click(QStringLiteral("killSwitchRowSwitch")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("killSwitchRowSwitch"), QStringLiteral("checked"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("themeSegment_light")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("themeSegment_light"), QStringLiteral("selected"), true, kStepMs),
            qPrintable(ui().last()));

        QVERIFY2(ui().click(QStringLiteral("dnsServersRow")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("dnsPresetQuad9")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("dnsPresetQuad9")), qPrintable(ui().last()));
        // The preset's addresses appear in the field first. The row's subtitle is checked after
        // Save, which shows that the dialog handed them over.
        QVERIFY2(says(QStringLiteral("dnsField"), QStringLiteral("9.9.9.9, 149.112.112.112")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("dnsDialogSave")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("dnsServersRowSubtitle"), QStringLiteral("9.9.9.9, 149.112.112.112")),
            qPrintable(ui().last()));

        // The connect page's toggle, in its details sheet, shows the same cell.
        QCOMPARE(ui().request(QStringLiteral("pop")), QStringLiteral("ok"));
        // The click needs the home page back in place, so the router has to come to rest after the
        // pop.
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("connectionDetailsButton")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("killSwitchToggle"), QStringLiteral("active"), true, kStepMs),
            qPrintable(ui().last()));

        // Stops and starts the same RunningClient object instead of making a new one, because the
        // second run has to find the settings the first one wrote.
        m_client->stop();
        QVERIFY2(startClient(), qPrintable(m_client->whyNotStarted() + QLatin1Char(' ') + ui().last()));
        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("killSwitchRowSwitch"), QStringLiteral("checked"), true, kStepMs),
            qPrintable(ui().last()));
        // This switch was not touched, so it must still be off. It guards against a load that
        // gives one setting's value to another.
        QCOMPARE(ui().request(QStringLiteral("get autoConnectRowSwitch checked")), QStringLiteral("ok false"));
        QCOMPARE(ui().request(QStringLiteral("get themeSegment_light selected")), QStringLiteral("ok true"));
        QCOMPARE(ui().request(QStringLiteral("text dnsServersRowSubtitle")),
            quoted(QStringLiteral("9.9.9.9, 149.112.112.112")));
    }

    // A settings file the client cannot use (here a folder in its place;
    // also an unreadable file or a read-only folder) makes it run on its
    // defaults, kill switch off, and keep no change: the user hears of it
    // as the window comes up, with the reason and the place, and the folder
    // is left as it was.
    void aSettingsFileThatCannotBeUsedIsToldAtStart()
    {
        m_client->stop();
        const QString file = m_client->preferencesPath();
        // mkdir fails on a name that is taken, so the file has to go first, and the client is
        // stopped beforehand so that it cannot write the file again in between.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        // Started directly and not through startClient(), so that the look for the message begins
        // without waiting for the home screen to settle.
        QVERIFY2(m_client->start(kStartMs), qPrintable(m_client->whyNotStarted() + QLatin1Char(' ') + ui().last()));
        QVERIFY2(shows(QStringLiteral("snackbarText")), qPrintable(ui().last()));
        const QString text = ui().get(QStringLiteral("snackbarText"), QStringLiteral("text")).toString();
        QVERIFY2(text.startsWith(QLatin1String("Vesk VPN cannot use its settings file: not a regular file: "))
                && text.contains(file),
            qPrintable(text));
        QVERIFY(QFileInfo(file).isDir());
    }

    // Export: nothing to export before a connection; then a private file on
    // the desktop, its real path shown; a link planted there is refused.
    void exportWithAndWithoutAConfiguration()
    {
        const QString desktop = m_client->home() + QStringLiteral("/Desktop");
        // mkpath also succeeds when the folder is already there, so it does not matter whether the
        // test home comes with a desktop.
        QVERIFY(QDir().mkpath(desktop));
        const QString target = desktop + QStringLiteral("/veskvpn.conf");

        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("exportConfigRow")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("snackbarText"),
                     QStringLiteral("No VPN configuration available. Connect first to generate a config.")),
            qPrintable(ui().last()));
        // The refusal must leave nothing behind, not even an empty file.
        QVERIFY(!QFile::exists(target));

        QCOMPARE(ui().request(QStringLiteral("pop")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        // Connects without a sign-in: a signed-out user gets a configuration to export too.
        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(connected(), qPrintable(ui().last()));

        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("exportConfigRow")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("exportOkButton")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("exportPath"), target), qPrintable(ui().last()));
        // Read and write for the owner and nothing for others. A missing file gives -1 and fails
        // here as well.
        QCOMPARE(fileMode(target), 0600);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[Interface]"));
        file.close();
        QVERIFY2(ui().click(QStringLiteral("exportCopyButton")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("snackbarText"), QStringLiteral("Config copied to clipboard")),
            qPrintable(ui().last()));
        // Copying also closes the dialog. That has to be complete before the next export, where a
        // hidden button stands for "no success reported".
        QVERIFY2(hides(QStringLiteral("exportOkButton")), qPrintable(ui().last()));

        // A link planted at the target: refused, its target untouched.
        const QString victim = m_client->home() + QStringLiteral("/victim");
        QFile planted(victim);
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write("keep me");
        planted.close();
        // QFile::link does not replace an existing name, so the file of the first export has to
        // go. The first argument of link is the file pointed to, the second the name of the link.
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::link(victim, target));
        QVERIFY2(ui().click(QStringLiteral("exportConfigRow")), qPrintable(ui().last()));
        // Polls for the beginning of the new message, because the snackbar may still hold the text
        // about the clipboard.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return ui()
                    .value(QStringLiteral("text snackbarText"))
                    .toString()
                    .startsWith(QStringLiteral("Failed to export config: "));
            },
            kStepMs));
        QCOMPARE(ui().request(QStringLiteral("visible exportOkButton")), QStringLiteral("ok false"));
        // Opened again from the start and read through its real name. Had the export written
        // through the link, the old content would be gone.
        QVERIFY(planted.open(QIODevice::ReadOnly));
        QCOMPARE(planted.readAll(), QByteArray("keep me"));
    }

    // Confirmed sign-out while connected: the tunnel goes down first, then
    // the account, and the client lands on the home screen.
    void signOutWhileConnectedDisconnectsFirst()
    {
        QVERIFY2(signIn(kPremiumDemo), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(connected(), qPrintable(ui().last()));
        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        // Checked so that the FREE at the end is a change and not the label's value all along.
        QVERIFY2(says(QStringLiteral("accountPlanLabel"), QStringLiteral("PREMIUM")), qPrintable(ui().last()));

        // Dismissing the question changes nothing.
        QVERIFY2(pressByKeyboard(QStringLiteral("logoutButton")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("logoutDialogConfirm")), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("key Escape")), QStringLiteral("ok"));
        QVERIFY2(hides(QStringLiteral("logoutDialogConfirm")), qPrintable(ui().last()));
        // The page is still the settings, so dismissing the dialog has neither signed out nor
        // navigated.
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/settings\""));

        QVERIFY2(pressByKeyboard(QStringLiteral("logoutButton")), qPrintable(ui().last()));
        QVERIFY2(shows(QStringLiteral("logoutDialogConfirm")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("logoutDialogConfirm")), qPrintable(ui().last()));
        // Compares the whole stack and not just the route: home must be the only page left, with
        // no settings page beneath or above it.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("stack")) == QStringLiteral("ok [\"/\"]"); }, kStepMs));
        // Read once and without a wait on purpose. When home is reached the tunnel must already be
        // down, and polling here would hide a wrong order.
        QCOMPARE(ui().request(QStringLiteral("state")), QStringLiteral("VpnConnectionState.disconnected"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        // The label may follow the state a little later, so this one is waited for.
        QVERIFY2(ui().waitFor(QStringLiteral("connectionStatusText"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("NOT CONNECTED")), kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(open(QStringLiteral("/settings")), qPrintable(ui().last()));
        QVERIFY2(says(QStringLiteral("accountPlanLabel"), QStringLiteral("FREE")), qPrintable(ui().last()));
    }
};

// The Q_OBJECT class is defined in this .cpp file, so moc's output has to be included below it,
// where the class is complete.
QTEST_MAIN(TestDevicesSettingsAutomation)
#include "tst_devices_settings_automation.moc"
