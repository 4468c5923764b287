#include "core/providers/session_limit_controller.h"
#include "core/services/free_session_cache_service.h"
#include "support/cap_world.h"

#include <QTest>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

// Lets the data table carry this type through a QVariant column.
Q_DECLARE_METATYPE(std::optional<AuthState>)

class TestSessionLimit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A free session (signed out) lasts what the backend granted it; an
    // account's session the account's cap, or 90 minutes; no ads, no cap.
    void capFollowsTheGrantAndThePlan_data()
    {
        QTest::addColumn<std::optional<AuthState>>("auth");
        QTest::addColumn<int>("grantedMinutes");
        QTest::addColumn<std::optional<int>>("capMinutes");
        QTest::newRow("signed out, granted 60") << std::optional<AuthState>() << 60 << std::optional<int>(60);
        QTest::newRow("signed out, granted 1") << std::optional<AuthState>() << 1 << std::optional<int>(1);
        QTest::newRow("signed out, granted 120") << std::optional<AuthState>() << 120 << std::optional<int>(120);
        QTest::newRow("signed out, granted 0") << std::optional<AuthState>() << 0 << std::optional<int>(90);
        QTest::newRow("free, entitlement 30")
            << std::optional(signedIn(QStringLiteral("free"), 30)) << 60 << std::optional<int>(30);
        QTest::newRow("free, entitlement 0")
            << std::optional(signedIn(QStringLiteral("free"), 0)) << 60 << std::optional<int>(90);
        QTest::newRow("free, no entitlement cap")
            << std::optional(signedIn(QStringLiteral("free"), std::nullopt)) << 60 << std::optional<int>(90);
        QTest::newRow("premium") << std::optional(signedIn(QStringLiteral("premium"), 30)) << 60
                                 << std::optional<int>();
    }

    void capFollowsTheGrantAndThePlan()
    {
        QFETCH(std::optional<AuthState>, auth);
        QFETCH(int, grantedMinutes);
        QFETCH(std::optional<int>, capMinutes);
        CapBackend backend(grantedMinutes);
        CapWorld world(backend, auth);
        QCOMPARE(world.remaining(), std::nullopt);

        world.connectTo(serverFrom(kServerJson));
        world.settle();
        QCOMPARE(world.state(), VpnConnectionState::connected);
        if (!capMinutes) {
            QCOMPARE(world.limitState().cap, std::nullopt);
            world.passTime(24h);
            QCOMPARE(world.remaining(), std::nullopt);
            QCOMPARE(world.state(), VpnConnectionState::connected);
            return;
        }
        const Millis cap = std::chrono::minutes(*capMinutes);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(cap));
        QCOMPARE(world.remaining(), std::optional<Millis>(cap));
        world.passTime(cap - 1s);
        QCOMPARE(world.remaining(), std::optional<Millis>(1s));
        QCOMPARE(world.state(), VpnConnectionState::connected);

        // The cap runs out: the session ends and the user is asked.
        world.passTime(1s);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.limitState().awaitingContinue, true);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(cap)); // kept by the controller's own disconnect
        QCOMPARE(world.remaining(), std::optional<Millis>(cap)); // elapsed is back to zero
        QVERIFY(!world.limit().ending());
        QTRY_COMPARE(world.requestsTo(QStringLiteral("/api/free/disconnect")), auth ? 0 : 1);
        QVERIFY(world.notifications->shown.empty()); // the window is shown: it asks itself
    }

    void continueReconnectsOnceToTheRecommendedServerWithAFreshCap()
    {
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(90min);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);

        auto first = world.limit().continueSession();
        auto second = world.limit().continueSession(); // the decision is taken once
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, 8);
        QCOMPARE(backend.connects(), 2);
        QCOMPARE(world.limitState().awaitingContinue, false);
        QCOMPARE(world.remaining(), std::optional<Millis>(60min));
    }

    void continueFallsBackToTheEndedSessionsServer()
    {
        CapBackend backend;
        // With the recommendation failing, the controller has to remember the server of the
        // session it ended, which is server 7.
        backend.on("GET /api/servers/recommended", 503, R"({"message":"down"})");
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(90min);
        QTRY_VERIFY(world.limitState().awaitingContinue);
        awaitTask(world.limit().continueSession());
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.connection().connectedServer()->id, 7);
    }

    void dismissLeavesTheClientDisconnected()
    {
        CapBackend backend;
        CapWorld world(backend);
        // Comparing with a default SessionLimitState covers every field that its equality looks
        // at, not just awaitingContinue.
        world.limit().dismissContinue(); // nothing pending: no change
        QCOMPARE(world.limitState(), SessionLimitState());

        world.connectTo(serverFrom(kServerJson));
        world.passTime(90min);
        QTRY_VERIFY(world.limitState().awaitingContinue);
        world.limit().dismissContinue();
        QCOMPARE(world.limitState().awaitingContinue, false);
        // The call must still finish, but without connecting: the count below stays at the one
        // connect from the start.
        awaitTask(world.limit().continueSession()); // nothing left to continue
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(backend.connects(), 1);
    }

    void disconnectingByHandClearsTheCapAndReconnectingStartsAFullOne()
    {
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(30min);
        world.disconnect();
        QCOMPARE(world.limitState().cap, std::nullopt);
        QCOMPARE(world.remaining(), std::nullopt);
        world.passTime(24h); // no timer left behind
        QCOMPARE(world.limitState().awaitingContinue, false);

        world.connectTo(serverFrom(kServerJson));
        world.settle();
        QCOMPARE(world.remaining(), std::optional<Millis>(60min));
    }

    void aRestoredSessionKeepsWhatIsLeftOfItsCap()
    {
        CapBackend backend;
        CapWorld world(backend);
        FreeSessionCacheService(world.prefs)
            .write(40, QStringLiteral("[Interface]\nAddress = 10.1.0.2/32\n"), serverFrom(kServerJson),
                QStringLiteral("t"), world.clock->now().plus(-25min));
        awaitTask(world.connection().restoreSessionIfNeeded());
        world.settle();
        // Its own grant, not what a fresh grant would bring today.
        QCOMPARE(world.limitState().cap, std::optional<Millis>(40min));
        QTRY_COMPARE(world.remaining(), std::optional<Millis>(15min));
        world.passTime(15min - 1s);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        world.passTime(1s);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.limitState().awaitingContinue);
    }

    void aRestoredSessionWhoseCapRanOutMeanwhileEndsAtOnce()
    {
        CapBackend backend;
        CapWorld world(backend);
        // One minute left when the restore starts; the tunnel takes two.
        FreeSessionCacheService(world.prefs)
            .write(60, QStringLiteral("[Interface]\nAddress = 10.1.0.2/32\n"), serverFrom(kServerJson),
                QStringLiteral("t"), world.clock->now().plus(-59min));
        world.driver->startTakes = 2min;
        // Not awaited yet, so that the clock can move while the tunnel is still coming up. By then
        // 59 + 2 = 61 minutes of the 60 have gone.
        auto restoring = world.connection().restoreSessionIfNeeded();
        world.passTime(2min);
        awaitTask(std::move(restoring));
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.limitState().awaitingContinue);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(60min));
    }

    void aRestoredSessionOfAUserWithoutAdsHasNoCap()
    {
        CapBackend backend;
        CapWorld world(backend, signedIn(QStringLiteral("premium"), std::nullopt));
        // The record alone would leave 10 of its 60 minutes. The three hours below go well past
        // that, so only the premium plan can keep the session up.
        FreeSessionCacheService(world.prefs)
            .write(60, QStringLiteral("[Interface]\nAddress = 10.1.0.2/32\n"), serverFrom(kServerJson),
                QStringLiteral("t"), world.clock->now().plus(-50min));
        awaitTask(world.connection().restoreSessionIfNeeded());
        world.settle();
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.limitState().cap, std::nullopt);
        world.passTime(3h);
        QCOMPARE(world.state(), VpnConnectionState::connected);
    }

    // Hidden or minimised, the cap goes on: the session ends on time, the
    // desktop is told, and the window asks when it is shown again.
    void aHiddenWindowKeepsCountingAndTellsTheDesktop()
    {
        CapBackend backend(1);
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.settle();
        world.lifecycle(AppLifecycleState::paused);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(1min));

        world.passTime(1min - 1s);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        world.passTime(1s);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.limitState().awaitingContinue);
        QTRY_COMPARE(world.requestsTo(QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(world.notifications->shown.size(), std::size_t(1));
        QCOMPARE(world.notifications->shown.front().summary, QStringLiteral("Free session's up"));
        QVERIFY(world.notifications->shown.front().body.contains(u"no longer goes through the VPN"));

        // Shown again: nothing more to end, nothing more to tell.
        world.lifecycle(AppLifecycleState::resumed);
        world.passTime(5min);
        QCOMPARE(world.notifications->shown.size(), std::size_t(1));
        QVERIFY(world.limitState().awaitingContinue);
    }

    // Hiding and showing the window moves nothing: the remaining time is the
    // cap minus the time since the grant, and the end comes when it did.
    void hidingAndShowingLeavesTheDeadlineWhereItWas()
    {
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(20min);
        world.lifecycle(AppLifecycleState::paused);
        world.passTime(25min);
        world.lifecycle(AppLifecycleState::resumed);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(60min));
        QCOMPARE(world.remaining(), std::optional<Millis>(15min));
        world.lifecycle(AppLifecycleState::paused);
        world.lifecycle(AppLifecycleState::resumed);
        world.passTime(15min - 1s);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        world.passTime(1s);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.notifications->shown.empty());
    }

    // The machine slept past the deadline: the event loop's timers did not
    // count the sleep, the clock did. Showing the window ends the session at
    // once; hidden, the next look at the clock (within a minute) does.
    void aSuspendPastTheDeadlineEndsTheSession_data()
    {
        QTest::addColumn<bool>("shownOnWaking");
        QTest::newRow("window shown on waking") << true;
        QTest::newRow("window stays hidden") << false;
    }

    void aSuspendPastTheDeadlineEndsTheSession()
    {
        QFETCH(bool, shownOnWaking);
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(50min);
        world.lifecycle(AppLifecycleState::paused);
        world.suspendFor(3h);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        if (shownOnWaking) {
            world.lifecycle(AppLifecycleState::resumed);
            // Until the session has ended the display stays at zero, never below.
            QCOMPARE(world.remaining(), std::optional<Millis>(0min));
            QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
            QVERIFY(world.notifications->shown.empty());
        } else {
            world.passTime(SessionLimitController::kRecheckInterval);
            QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
            QCOMPARE(world.notifications->shown.size(), std::size_t(1));
        }
        QVERIFY(world.limitState().awaitingContinue);
    }

    // With the kill switch on, the end of a session is not the user's
    // choice: the tunnel and its table stay (the network stays blocked) on a
    // session released at the backend, until the user connects again or
    // disconnects. With it off, the session ends as a disconnect does.
    void theKillSwitchKeepsTheNetworkBlockedAfterTheCap_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("kill switch on, shown") << true << false;
        QTest::newRow("kill switch on, hidden") << true << true;
        QTest::newRow("kill switch off, hidden") << false << true;
    }

    void theKillSwitchKeepsTheNetworkBlockedAfterTheCap()
    {
        QFETCH(bool, killSwitch);
        QFETCH(bool, hidden);
        CapBackend backend(60, kRoutingEverythingConfig);
        CapWorld world(backend);
        world.setSettings(killSwitch, QString());
        world.connectTo(serverFrom(kServerJson));
        const int stopsBefore = world.driver->stops;
        if (hidden)
            world.lifecycle(AppLifecycleState::paused);
        world.passTime(60min);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.limitState().awaitingContinue);
        QTRY_COMPARE(world.requestsTo(QStringLiteral("/api/free/disconnect")), 1);
        QCOMPARE(FreeSessionCacheService(world.prefs).read(), std::nullopt);
        QCOMPARE(world.connection().connectedServer(), std::nullopt);
        QCOMPARE(world.connection().blocked(), killSwitch);
        QCOMPARE(world.driver->stops, stopsBefore + (killSwitch ? 0 : 1));
        // The block says why; no notice repeats it.
        const auto block = world.read(connectionBlockProvider);
        QCOMPARE(block.has_value(), killSwitch);
        if (block) {
            QCOMPARE(block->reason, ConnectionBlock::Reason::sessionEnded);
            QCOMPARE(block->text, QStringLiteral("The free session ended"));
        }
        QCOMPARE(world.read(connectionNoticeProvider), std::nullopt);
        QCOMPARE(world.notifications->shown.size(), std::size_t(hidden ? 1 : 0));
        if (hidden)
            QCOMPARE(world.notifications->shown.front().body.contains(u"kill switch"), killSwitch);

        // Only the user lifts it: an explicit disconnect removes the tunnel.
        world.disconnect();
        QCOMPARE(world.driver->stops, stopsBefore + 1);
        QVERIFY(!world.connection().blocked());
    }
};

// Q_OBJECT sits in a .cpp file here, so the moc output has to be included at the end of this same
// file.
QTEST_MAIN(TestSessionLimit)
#include "tst_session_limit.moc"
