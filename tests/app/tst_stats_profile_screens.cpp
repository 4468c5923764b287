/*
 * Puts providers into a chosen state, loads the statistics or profile QML into a window over the
 * same container, and compares what items found by name show and do. Most tests build a
 * ConnectionWorld on the one backend process started in initTestCase, while a fixed sign-in state,
 * a recording launcher and overridden providers replace whatever a case has to control. State is
 * set before the load through overrides, or changed after it through container.set, the world's
 * clock or a click. Results that arrive through the event loop are awaited with the QTRY macros,
 * and what must hold by then is compared at once. The container is declared before its window in
 * each test, so the window is destroyed first.
 */
#include "core/config/app_config.h"
#include "core/models/remote_ad_config.h"
#include "core/providers/ad_providers.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/stats_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"
#include "core/services/url_launcher.h"
#include "features/profile/profile_view.h"
#include "features/stats/session_stats_view.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"

#include <QCoro/QCoroSignal>
#include <QRegularExpression>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

// A fixed sign-in state, or one that never settles, or one that failed.
class FixedAuthState : public AuthStateNotifier
{
public:
    // value settles with m_state, pending stays suspended and failed throws; the profile screen
    // has a separate look for each.
    enum class Mode { value, pending, failed };
    FixedAuthState(Mode mode, AuthState state) : m_mode(mode), m_state(std::move(state)) { }
    // The co_await and co_return make this a coroutine in all three modes, so the exception is
    // kept in the task for whoever awaits it and does not leave the call itself.
    QCoro::Task<AuthState> build(Ref) override
    {
        // Nothing starts m_never, so its timeout is not emitted and the task stays suspended here.
        // The provider keeps its loading state for as long as the test looks at it.
        if (m_mode == Mode::pending)
            co_await qCoro(&m_never, &QTimer::timeout);
        // profileWhileLoadingAndOnError expects exactly this message in the error card, so the two
        // texts change together.
        if (m_mode == Mode::failed)
            throw AuthException(QStringLiteral("The secure store is locked"));
        co_return m_state;
    }

private:
    Mode m_mode;
    AuthState m_state;
    QTimer m_never;
};

// State and mode are captured by value, so the factory does not depend on this function's
// arguments still being alive when it runs. Each run makes a new notifier from the same state.
Override fixedAuth(AuthState state, FixedAuthState::Mode mode = FixedAuthState::Mode::value)
{
    return authStateProvider.overrideWith([state, mode] { return std::make_unique<FixedAuthState>(mode, state); });
}

// The fixed values are the ones profileByAccount looks for: "ada" on the card with the avatar
// letter A, and 5 in the devices row. Without an e-mail the contact row is titled Phone, and
// without a cap the note says ~90 min.
AuthState signedIn(const QString &plan, std::optional<QString> email, std::optional<qint64> cap = std::nullopt)
{
    AuthState state;
    state.is_authenticated = true;
    state.user_id = 7;
    state.name = QStringLiteral("ada");
    state.email = std::move(email);
    state.plan = plan;
    state.max_devices = 5;
    state.session_cap_minutes = cap;
    return state;
}

// Records the addresses handed to the desktop; opening always fails, so
// every link is tried twice.
class RecordingLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        opened << url.toString();
        return false;
    }
    QStringList opened;
};

Server serverAt(double load, std::optional<QString> ip)
{
    Server s;
    s.id = 41;
    s.city = QStringLiteral("Lagos");
    s.country_code = QStringLiteral("ng");
    s.hostname = QStringLiteral("lagos.vpn.test");
    s.public_ip = std::move(ip);
    s.status = QStringLiteral("active");
    s.max_peers = 1000;
    s.current_peers = qint64(load * 10);
    return s;
}

// Expected wherever a row has no value to show, so a changed placeholder is changed here once.
const QString kDash = QStringLiteral("\u2014");

} // namespace

class TestStatsProfileScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // Qt Test runs this once before the other slots, so the tests share one process. Those that
    // take world.servers().at(0) need it to offer at least one server.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    void statsSessionCardRows_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<double>("load");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("loadText");
        QTest::addColumn<QString>("address");
        // 376 of 1000 peers is 37.6 %, shown without decimals as 38%. The country code is stored
        // as "ng" and shown in upper case.
        QTest::newRow("37.6 % rounds to 38%")
            << true << 37.6 << QStringLiteral("1.2.3.4") << QStringLiteral("Lagos (NG)") << QStringLiteral("38%")
            << QStringLiteral("1.2.3.4");
        // The empty string stands for a missing address: the test turns it into nullopt, and the
        // host name takes its place. A load of 0 is a real value and shows as 0%, not as a dash.
        QTest::newRow("no public IP: host name; 0 %") << true << 0.0 << QString() << QStringLiteral("Lagos (NG)")
                                                      << QStringLiteral("0%") << QStringLiteral("lagos.vpn.test");
        // The load and address columns are not used in this row, since no server is set.
        QTest::newRow("nothing selected, the recommendation failed")
            << false << 0.0 << QString() << kDash << kDash << kDash;
    }

    // Not connected: the timer placeholder and dashes whatever server shows.
    void statsSessionCardRows()
    {
        QFETCH(bool, selected);
        QFETCH(double, load);
        QFETCH(QString, ip);
        QFETCH(QString, server);
        QFETCH(QString, loadText);
        QFETCH(QString, address);
        std::vector<Override> overrides;
        // With no selected server the screen falls back on the recommendation, so that has to fail
        // too before the rows can show dashes.
        if (!selected)
            overrides.push_back(recommendedServerProvider.overrideWith([](Ref) -> QCoro::Task<std::optional<Server>> {
                throw std::runtime_error("no recommendation");
                // Not reached, but without a co_return the lambda would be no coroutine, and the
                // exception would leave the call itself instead of being stored in the task.
                co_return std::nullopt;
            }));
        ConnectionWorld world(m_backend->baseUrl(), std::move(overrides));
        if (selected)
            world.container.set(selectedServerProvider,
                std::optional<Server>(serverAt(load, ip.isEmpty() ? std::nullopt : std::optional<QString>(ip))));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/stats/StatsScreen.qml")));
        // The recommendation is asked for and refused before the rows settle.
        QTRY_VERIFY(world.read(recommendedServerProvider).hasError() || selected);
        // Only this row is awaited. The ones below are compared at once, so they must have settled
        // by the time the server row has.
        QTRY_COMPARE(window.text(QStringLiteral("statsServerRowValue")), server);
        QCOMPARE(window.text(QStringLiteral("statsLoadRowValue")), loadText);
        QCOMPARE(window.text(QStringLiteral("statsAddressRowValue")), address);
        QCOMPARE(window.text(QStringLiteral("statsSessionTimer")), QStringLiteral("--:--:--"));
        QCOMPARE(window.text(QStringLiteral("statsPingCardValue")), kDash);
        QCOMPARE(window.text(QStringLiteral("statsDownloadCardValue")), kDash);
        QCOMPARE(window.text(QStringLiteral("statsDurationValue")), kDash);
        QCOMPARE(window.text(QStringLiteral("connectionStatusText")), QStringLiteral("NOT CONNECTED"));
    }

    // The statistics screen shows a block with its reason and both ways out.
    void statsWhileBlocked_data()
    {
        QTest::addColumn<bool>("connectAgain");
        QTest::newRow("connect again") << true;
        QTest::newRow("disconnect") << false;
    }
    void statsWhileBlocked()
    {
        QFETCH(bool, connectAgain);
        ConnectionWorld world(m_backend->baseUrl());
        const Server server = world.servers().at(0);
        world.container.set(selectedServerProvider, std::optional<Server>(server));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/stats/StatsScreen.qml")));
        // Checked before the block is set, so the card seen later can only come from the change to
        // connectionBlockProvider, which has to reach a screen that is already loaded.
        QVERIFY(!window.item(QStringLiteral("statsBlockCard"))->isVisible());
        world.container.set(connectionBlockProvider,
            std::optional<ConnectionBlock>(ConnectionBlock {
                ConnectionBlock::Reason::connectionLost, QStringLiteral("The connection to the server was lost")}));
        QTRY_VERIFY(window.item(QStringLiteral("statsBlockCard"))->isVisible());
        QCOMPARE(
            window.text(QStringLiteral("statsBlockReason")), QStringLiteral("The connection to the server was lost"));
        QCOMPARE(window.text(QStringLiteral("connectionStatusText")), QStringLiteral("BLOCKED"));

        // Invokes the button's clicked signal directly, so its position in the window does not
        // matter. invokeMethod returns false when the item has no such method, and that fails the
        // test here.
        QVERIFY(QMetaObject::invokeMethod(
            window.item(connectAgain ? QStringLiteral("statsConnectAgain") : QStringLiteral("statsUnblock")),
            "clicked"));
        // Connecting again goes to the selected server and replaces the block without a stop of
        // the driver, hence the count of 0. Disconnecting takes one stop and leaves no connection.
        if (connectAgain) {
            QTRY_COMPARE(world.state(), VpnConnectionState::connected);
            QCOMPARE(world.connection().connectedServer()->id, server.id);
            QCOMPARE(world.driver->stops, 0);
            QCOMPARE(window.text(QStringLiteral("connectionStatusText")), QStringLiteral("YOU ARE CONNECTED"));
        } else {
            QTRY_COMPARE(world.read(connectionBlockProvider), std::nullopt);
            QCOMPARE(world.driver->stops, 1);
            QCOMPARE(window.text(QStringLiteral("connectionStatusText")), QStringLiteral("NOT CONNECTED"));
        }
        // Either way the block ends, so the card has to go in both rows.
        QTRY_VERIFY(!window.item(QStringLiteral("statsBlockCard"))->isVisible());
    }

    void statsWhileConnected()
    {
        ConnectionWorld world(m_backend->baseUrl());
        const Server server = world.servers().at(0);
        world.container.set(selectedServerProvider, std::optional<Server>(server));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/stats/StatsScreen.qml")));
        world.connectTo(server);
        // Two digits in each of three groups, anchored at both ends. The placeholder --:--:--
        // cannot match, so the wait below ends only once the timer runs.
        const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
        QTRY_VERIFY(clock.match(window.text(QStringLiteral("statsSessionTimer"))).hasMatch());
        QVERIFY(clock.match(window.text(QStringLiteral("statsDurationValue"))).hasMatch());
        QCOMPARE(window.text(QStringLiteral("connectionStatusText")), QStringLiteral("YOU ARE CONNECTED"));
        // Session time follows the world's clock, not the time the test takes. Moving it by 65 s
        // gives 1 minute and 5 seconds, which is why an exact text can be expected.
        world.clock->advance(65s);
        QTRY_COMPARE(window.text(QStringLiteral("statsSessionTimer")), QStringLiteral("00:01:05"));
    }

    void pingFollowsTheSample_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("sample"); // -1: a failed probe; -2: no sample yet
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("active");
        QTest::newRow("connected, 42 ms") << true << 42 << QStringLiteral("42 ms") << true;
        QTest::newRow("connected, every probe failed") << true << -1 << kDash << false;
        QTest::newRow("connected, no sample yet") << true << -2 << kDash << false;
        // The sample of 42 ms is present here as well, so the dash shows that the connection state
        // decides before the sample does.
        QTest::newRow("not connected with a stale sample") << false << 42 << kDash << false;
    }

    // Looks at one sample from two sides: first through a SessionStatsView attached to the
    // container, then through the QML row, whose ping item has to show the same label and active
    // flag.
    void pingFollowsTheSample()
    {
        QFETCH(bool, connected);
        QFETCH(int, sample);
        QFETCH(QString, label);
        QFETCH(bool, active);
        ConnectionWorld world(
            m_backend->baseUrl(), {sessionStatsProvider.overrideWith([sample](Ref, StreamSink<SessionStats> sink) {
                // At most one sample goes into the sink. 42 is sent as a ping of 42, -1 as a
                // SessionStats without a ping, and -2 sends nothing, so the stream has no value at
                // all.
                if (sample != -2)
                    sink.add(SessionStats(sample >= 0 ? std::optional<int>(sample) : std::nullopt));
            })});
        if (connected)
            world.connectTo(world.servers().at(0));
        SessionStatsView view;
        view.attach(world.container);
        QTRY_COMPARE(view.pingLabel(), label);
        QCOMPARE(view.pingActive(), active);

        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/stats/CompactStatsRow.qml")));
        QTRY_VERIFY(window.item(QStringLiteral("compactStatPing")));
        QCOMPARE(window.item(QStringLiteral("compactStatPing"))->property("value").toString(), label);
        QCOMPARE(window.item(QStringLiteral("compactStatPing"))->property("active").toBool(), active);
        // The sample carries a ping and nothing else, so the download item keeps its dash even in
        // the row with 42 ms.
        QCOMPARE(window.item(QStringLiteral("compactStatDown"))->property("value").toString(), kDash);
    }

    void upgradePromoByPlanAndRemoteSwitches_data()
    {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("statsNative");
        QTest::addColumn<bool>("promo");
        // The promotion needs a free plan, ads enabled and the stats_native placement, all three
        // together. Each row after this one takes away exactly one of them.
        QTest::newRow("free, both on") << false << true << true << true;
        QTest::newRow("free, placement off") << false << true << false << false;
        QTest::newRow("free, ads off") << false << false << true << false;
        QTest::newRow("premium, both on") << true << true << true << false;
    }

    void upgradePromoByPlanAndRemoteSwitches()
    {
        QFETCH(bool, premium);
        QFETCH(bool, enabled);
        QFETCH(bool, statsNative);
        QFETCH(bool, promo);
        RemoteAdConfig config;
        config.enabled = enabled;
        config.placements.stats_native = statsNative;
        // The test keeps the derived pointer to read opened later, while the provider gets the
        // same object as a UrlLauncher.
        auto launcher = std::make_shared<RecordingLauncher>();
        ConnectionWorld world(m_backend->baseUrl(),
            {isPremiumProvider.overrideWithValue(premium), remoteAdConfigProvider.overrideWithValue(config),
                urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(launcher))});
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/stats/StatsScreen.qml")));
        QTRY_COMPARE(window.visible(QStringLiteral("statsUpgradePromo")), promo);
        // The sparkline card and the promotion take turns: when one is visible the other must not
        // be.
        QCOMPARE(window.visible(QStringLiteral("statsSparklineCard")), !promo);
        if (promo) {
            QVERIFY(window.click(QStringLiteral("upgradePromoLearnMore")));
            // value(0) gives an empty string while the list is still empty, so the wait can begin
            // before the first launch. Only the first attempt is compared; the launcher's refusal
            // may add a second.
            QTRY_COMPARE(launcher->opened.value(0), ApiConfig::registerUrl());
        }
    }

    void remainingAndStatusLines_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<qint64>("remainingMs"); // -1: none
        QTest::addColumn<QString>("line");
        QTest::newRow("disconnected") << false << qint64(-1)
                                      << QStringLiteral("Ad-supported \u00b7 connect to start a free session");
        QTest::newRow("connected, uncapped") << true << qint64(-1) << QStringLiteral("Free session active");
        // Below a minute the time is cut to whole seconds, so 59,900 ms reads 59s. From 60,000 ms
        // on it is in minutes rounded up, so 60,000 ms is 1 min and 61,000 ms is already 2 min.
        QTest::newRow("45 seconds") << true << qint64(45'000) << QStringLiteral("45s of free session left");
        QTest::newRow("59.9 seconds are 59s") << true << qint64(59'900) << QStringLiteral("59s of free session left");
        QTest::newRow("exactly 60 seconds") << true << qint64(60'000) << QStringLiteral("1 min of free session left");
        QTest::newRow("61 seconds round up") << true << qint64(61'000) << QStringLiteral("2 min of free session left");
    }

    void remainingAndStatusLines()
    {
        QFETCH(bool, connected);
        QFETCH(qint64, remainingMs);
        QFETCH(QString, line);
        // The marker -1 becomes nullopt, which means a session without a limit. It must not arrive
        // as a duration, where it would read as time that has run out.
        const auto remaining = remainingMs < 0 ? std::nullopt : std::optional<std::chrono::milliseconds>(remainingMs);
        // The function is called without a view object, so this test needs neither a window nor
        // the backend.
        QCOMPARE(ProfileView::_freeStatusLine(connected, remaining), line);
    }

    void profileSignedOutAndDisconnected()
    {
        // No sign-in override is given, so everything below is what the screen shows for the
        // world's own initial state.
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("profileCard")));
        QVERIFY(window.visible(QStringLiteral("profileLoginPrompt")));
        QVERIFY(!window.visible(QStringLiteral("unclaimedPremiumCard")));
        // The missing name has two fallbacks: "Free User" on the card here and "User" in the name
        // row below.
        QCOMPARE(window.text(QStringLiteral("profileCardName")), QStringLiteral("Free User"));
        QCOMPARE(window.text(QStringLiteral("profileCardLine")),
            QStringLiteral("Ad-supported \u00b7 connect to start a free session"));
        QVERIFY(!window.visible(QStringLiteral("profileLiveIcon")));
        QVERIFY(window.text(QStringLiteral("profileFreeNote")).contains(QStringLiteral("sessions run ~90 min,")));
        QCOMPARE(window.item(QStringLiteral("profileNameRow"))->property("value").toString(), QStringLiteral("User"));
        // Without an e-mail the row changes its title as well as its value, to Phone and "-".
        QCOMPARE(
            window.item(QStringLiteral("profileContactRow"))->property("title").toString(), QStringLiteral("Phone"));
        QCOMPARE(window.item(QStringLiteral("profileContactRow"))->property("value").toString(), QStringLiteral("-"));
        QCOMPARE(window.item(QStringLiteral("profilePlanRow"))->property("value").toString(), QStringLiteral("FREE"));
        QCOMPARE(
            window.item(QStringLiteral("profileDevicesAllowedRow"))->property("value").toString(), QStringLiteral("1"));
        QVERIFY(window.visible(QStringLiteral("profileUpgradeRow")));
        QVERIFY(!window.visible(QStringLiteral("profileProBadge")));
    }

    void profileConnectedWithThirtySecondsLeft()
    {
        // The remaining time is overridden with a constant, so the line cannot count down from 30s
        // while the test waits for it.
        ConnectionWorld world(m_backend->baseUrl(),
            {sessionRemainingProvider.overrideWithValue(std::optional<std::chrono::milliseconds>(30s))});
        world.connectTo(world.servers().at(0));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_COMPARE(window.text(QStringLiteral("profileCardLine")), QStringLiteral("30s of free session left"));
        QVERIFY(window.visible(QStringLiteral("profileLiveIcon")));
    }

    void profileByAccount_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("email");
        QTest::addColumn<qint64>("cap"); // 0: none
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("pro");
        QTest::addColumn<QString>("note"); // empty: no note
        // The capital P is intended: together with the premium-trial row it shows that the plan is
        // compared as a whole word, whatever its case. For a premium account the card's line is
        // the e-mail address.
        QTest::newRow("premium with an e-mail") << QStringLiteral("Premium") << QStringLiteral("ada@example.test")
                                                << qint64(0) << QStringLiteral("ada@example.test") << true << QString();
        // The account's own cap replaces the ~90 min that the note names when there is none.
        QTest::newRow("free with a 60-minute cap")
            << QStringLiteral("free") << QStringLiteral("ada@example.test") << qint64(60)
            << QStringLiteral("Ad-supported \u00b7 connect to start a free session") << false
            << QStringLiteral("sessions run ~60 min,");
        QTest::newRow("a plan that only begins with premium is free")
            << QStringLiteral("premium-trial") << QString() << qint64(0)
            << QStringLiteral("Ad-supported \u00b7 connect to start a free session") << false
            << QStringLiteral("sessions run ~90 min,");
    }

    void profileByAccount()
    {
        QFETCH(QString, plan);
        QFETCH(QString, email);
        QFETCH(qint64, cap);
        QFETCH(QString, line);
        QFETCH(bool, pro);
        QFETCH(QString, note);
        // An empty e-mail and a cap of 0 in the table mean absent, and become nullopt here.
        // unclaimedPremiumProvider is fixed as well, so its answer does not depend on the made-up
        // account.
        ConnectionWorld world(m_backend->baseUrl(),
            {fixedAuth(signedIn(plan, email.isEmpty() ? std::nullopt : std::optional<QString>(email),
                 cap ? std::optional<qint64>(cap) : std::nullopt)),
                unclaimedPremiumProvider.overrideWithValue(false)});
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("profileCard")));
        QVERIFY(!window.visible(QStringLiteral("profileLoginPrompt")));
        QCOMPARE(window.text(QStringLiteral("profileCardName")), QStringLiteral("ada"));
        // The letter is the first one of "ada" in upper case.
        QCOMPARE(window.text(QStringLiteral("profileAvatarLetter")), QStringLiteral("A"));
        QCOMPARE(window.text(QStringLiteral("profileCardLine")), line);
        QCOMPARE(window.visible(QStringLiteral("profileProBadge")), pro);
        // For an empty note the item has to be hidden, not just blank.
        QCOMPARE(window.visible(QStringLiteral("profileFreeNote")), !note.isEmpty());
        if (!note.isEmpty())
            QVERIFY(window.text(QStringLiteral("profileFreeNote")).contains(note));
        QCOMPARE(window.visible(QStringLiteral("profileUpgradeRow")), !pro);
        // The plan row shows the account's own word in upper case, so "premium-trial" reads
        // PREMIUM-TRIAL although the account is treated as free everywhere else on the screen.
        QCOMPARE(window.item(QStringLiteral("profilePlanRow"))->property("value").toString(), plan.toUpper());
        QCOMPARE(
            window.item(QStringLiteral("profileDevicesAllowedRow"))->property("value").toString(), QStringLiteral("5"));
        QCOMPARE(window.item(QStringLiteral("profileContactRow"))->property("title").toString(),
            email.isEmpty() ? QStringLiteral("Phone") : QStringLiteral("Email"));
    }

    void profileWhileLoadingAndOnError()
    {
        QTemporaryDir dir;
        // The store lives in a temporary directory, away from the user's own settings, and both
        // containers below share it. dir is declared first, so it is removed after they are gone.
        const auto prefs = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("p.conf")));
        // A plain container is enough because nothing here connects. The empty state passed to
        // fixedAuth is never returned, since this mode throws first.
        ProviderContainer failed(
            {preferenceStoreProvider.overrideWithValue(prefs), fixedAuth({}, FixedAuthState::Mode::failed)});
        ScreenWindow window(failed);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("profileCardError")));
        QCOMPARE(window.text(QStringLiteral("profileCardErrorText")), QStringLiteral("The secure store is locked"));
        // A failed read is not the same as being signed out: offering the login prompt or the
        // fallback name here would tell a signed-in user something false.
        QVERIFY(!window.visible(QStringLiteral("profileLoginPrompt")));
        QVERIFY(!window.visible(QStringLiteral("profileNameRow")));
        QVERIFY(!window.visible(QStringLiteral("profileCard")));

        ProviderContainer pending(
            {preferenceStoreProvider.overrideWithValue(prefs), fixedAuth({}, FixedAuthState::Mode::pending)});
        ScreenWindow loading(pending);
        QVERIFY(loading.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        // The pending mode does not settle, so the loading card stays in place for the checks. The
        // login prompt must be absent here too, as the answer is not known yet.
        QTRY_VERIFY(loading.visible(QStringLiteral("profileCardLoading")));
        QVERIFY(!loading.visible(QStringLiteral("profileLoginPrompt")));
        QVERIFY(!loading.visible(QStringLiteral("profileCard")));
    }

    void profileItemsNavigate_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in prompt") << QStringLiteral("profileLoginPromptButton") << QStringLiteral("/login");
        QTest::newRow("settings") << QStringLiteral("profileSettingsRow") << QStringLiteral("/settings");
        QTest::newRow("devices") << QStringLiteral("profileDevicesRow") << QStringLiteral("/devices");
        QTest::newRow("about") << QStringLiteral("profileAboutRow") << QStringLiteral("/about");
    }

    void profileItemsNavigate()
    {
        QFETCH(QString, item);
        QFETCH(QString, path);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.visible(item));
        const auto router = world.read(routerProvider);
        // Taken before the click, so that depth + 1 afterwards shows the route was pushed on top
        // of the profile and did not replace it.
        const qsizetype depth = router->stack().size();
        // Scrolled into view first: the column is taller than the window.
        QQuickItem *target = window.item(item);
        // Climbs from the item to the nearest enclosing Flickable. The class is matched by name
        // because QQuickFlickable is not part of Qt's public C++ API.
        QQuickItem *flick = target;
        while (flick && !flick->inherits("QQuickFlickable"))
            flick = flick->parentItem();
        // The loop ends with null when no ancestor is a Flickable, and the lines below would then
        // dereference it.
        QVERIFY(flick);
        // The first child is taken as the item that holds the scrolled content, so the position
        // does not depend on how far the view is already scrolled.
        const QPointF at = target->mapToItem(flick->childItems().at(0), QPointF(0, 0));
        // Leaves the item 100 px below the top edge: one at 700 scrolls to 600. One at 40 would
        // give -60, which is raised to 0, the start of the column.
        flick->setProperty("contentY", std::max(0.0, at.y() - 100));
        QVERIFY(window.click(item));
        QTRY_COMPARE(router->current().path, path);
        QCOMPARE(router->stack().size(), depth + 1);
        // The route's own screen, or the page-not-found page while it is not built.
        QCOMPARE(router->current().screen, Router::resolve(path).screen);
    }

    void profileLinksOpenWithOneRetry_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("address");
        // The expected addresses start from the app's own base address, so a different
        // configuration does not break the rows.
        const QString web = AppConfig::webBaseUrl();
        QTest::newRow("upgrade") << QStringLiteral("profileUpgradeRow") << web + QStringLiteral("/buy");
        QTest::newRow("password") << QStringLiteral("profilePasswordRow") << web + QStringLiteral("/account");
        QTest::newRow("faq") << QStringLiteral("profileFaqRow") << web + QStringLiteral("/faq");
        QTest::newRow("support") << QStringLiteral("profileSupportRow") << QStringLiteral("mailto:support@veskvpn.com");
    }

    void profileLinksOpenWithOneRetry()
    {
        QFETCH(QString, item);
        QFETCH(QString, address);
        auto launcher = std::make_shared<RecordingLauncher>();
        ConnectionWorld world(
            m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(launcher))});
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.item(item));
        // Activated from the keyboard, as a screen-reader user would.
        QQuickItem *target = window.item(item);
        // The key press goes to the item with focus, so focus comes first. Unlike the mouse click
        // in profileItemsNavigate, this needs no scrolling.
        target->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window.view, Qt::Key_Return);
        // One key press gives two equal entries: the first attempt, which the launcher refuses,
        // and the retry with the same address.
        QTRY_COMPARE(launcher->opened, (QStringList {address, address}));
    }

    // Every item the keyboard reaches has a name, for tests and for
    // assistive tools.
    void interactiveItemsHaveAccessibleNames_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("statistics, with the promotion") << QStringLiteral("features/stats/StatsScreen.qml") << 1;
        QTest::newRow("profile, signed in, unclaimed premium")
            << QStringLiteral("features/profile/ProfileScreen.qml") << 9;
    }

    void interactiveItemsHaveAccessibleNames()
    {
        QFETCH(QString, screen);
        QFETCH(int, atLeast);
        RemoteAdConfig config;
        config.placements.stats_native = true;
        ConnectionWorld world(m_backend->baseUrl(),
            {fixedAuth(signedIn(QStringLiteral("free"), QStringLiteral("ada@example.test"))),
                unclaimedPremiumProvider.overrideWithValue(true), remoteAdConfigProvider.overrideWithValue(config)});
        ScreenWindow window(world.container);
        QVERIFY(window.load(screen));
        // There is no single condition to wait for here, so the screen gets a fixed time to build
        // its items before the tree is walked.
        QTest::qWait(200);
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // An empty list of unnamed items would also come from a screen where nothing was found.
        // The minimum count makes sure that items were really checked.
        QVERIFY2(checked >= atLeast, qPrintable(QString::number(checked)));
    }

    void unclaimedPremiumCard()
    {
        ConnectionWorld world(m_backend->baseUrl(),
            {fixedAuth(signedIn(QStringLiteral("free"), QStringLiteral("ada@example.test"))),
                unclaimedPremiumProvider.overrideWithValue(true)});
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/profile/ProfileScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("unclaimedPremiumCard")));
        // The window holds the profile screen itself, not the router's current page, so the card
        // is still there to be dismissed after the route has changed to /login.
        QVERIFY(window.click(QStringLiteral("unclaimedPremiumSignin")));
        QTRY_COMPARE(world.read(routerProvider)->current().path, QStringLiteral("/login"));
        QVERIFY(window.click(QStringLiteral("unclaimedPremiumDismiss")));
        QTRY_VERIFY(!window.visible(QStringLiteral("unclaimedPremiumCard")));
        // The dismissal has to be kept in the provider; hiding the card in the QML alone would not
        // be enough.
        QVERIFY(world.read(unclaimedPremiumDismissedProvider));
    }
};

QTEST_MAIN(TestStatsProfileScreens)
#include "tst_stats_profile_screens.moc"
