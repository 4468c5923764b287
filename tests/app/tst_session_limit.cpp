/*
 * Checks how the time cap of a free session is chosen, counted down, enforced and renewed. Each
 * test builds a CapWorld on a CapBackend, connects or restores a session, moves time on with
 * passTime, then reads the connection state, limitState() and remaining(). The end of a session
 * may need further turns of the event loop, so the tests wait with QTRY macros for disconnected or
 * awaitingContinue before they check what follows. Continuing and dismissing both answer the
 * question that a capped session leaves behind.
 */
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
    // An empty capMinutes means no cap at all. An entitlement counts only when it is above zero:
    // 30 gives 30 minutes, while 0 and none both fall back to 90.
    void capFollowsThePlan_data()
    {
        QTest::addColumn<std::optional<AuthState>>("auth");
        QTest::addColumn<std::optional<int>>("capMinutes");
        QTest::newRow("signed out") << std::optional<AuthState>() << std::optional<int>(90);
        QTest::newRow("free, entitlement 30")
            << std::optional(signedIn(QStringLiteral("free"), 30)) << std::optional<int>(30);
        QTest::newRow("free, entitlement 0")
            << std::optional(signedIn(QStringLiteral("free"), 0)) << std::optional<int>(90);
        QTest::newRow("free, no entitlement cap")
            << std::optional(signedIn(QStringLiteral("free"), std::nullopt)) << std::optional<int>(90);
        // The entitlement of 30 is there on purpose: the plan has to win over the number.
        QTest::newRow("premium") << std::optional(signedIn(QStringLiteral("premium"), 30)) << std::optional<int>();
    }

    void capFollowsThePlan()
    {
        QFETCH(std::optional<AuthState>, auth);
        QFETCH(std::optional<int>, capMinutes);
        CapBackend backend;
        CapWorld world(backend, auth);
        QCOMPARE(world.remaining(), std::nullopt);

        world.connectTo(serverFrom(kServerJson));
        world.settle();
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // The row without a cap must return here, because everything below dereferences
        // capMinutes. A whole day passes first, far beyond either cap in the table.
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
        // With a cap of 30 this leaves 20 minutes, and the step of cap - 10min further down then
        // lands exactly on the cap, not past it.
        world.passTime(10min);
        QCOMPARE(world.remaining(), std::optional<Millis>(cap - 10min));

        // The cap runs out: the session ends and the user is asked.
        world.passTime(cap - 10min);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.limitState().awaitingContinue, true);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(cap)); // kept by the controller's own disconnect
        QCOMPARE(world.remaining(), std::optional<Millis>(cap)); // elapsed is back to zero
        QVERIFY(!world.limit().ending());
    }

    void continueReconnectsOnceToTheRecommendedServerWithAFreshCap()
    {
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.passTime(90min);
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);

        auto first = world.limit().continueSession();
        // Started before the first call is awaited, so the two overlap and the second finds the
        // decision already taken.
        auto second = world.limit().continueSession(); // the decision is taken once
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        // The ended session ran on server 7, the id in kServerJson, so 8 can only come from the
        // recommendation.
        QCOMPARE(world.connection().connectedServer()->id, 8);
        // One connect for the first session and one for the reconnect; a third would mean that
        // both calls connected.
        QCOMPARE(backend.connects(), 2);
        QCOMPARE(world.limitState().awaitingContinue, false);
        QCOMPARE(world.remaining(), std::optional<Millis>(90min));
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
        // A timer that survived the disconnect would fire within this day and raise
        // awaitingContinue, although the user ended the session.
        world.passTime(24h); // no timer left behind
        QCOMPARE(world.limitState().awaitingContinue, false);

        world.connectTo(serverFrom(kServerJson));
        world.settle();
        // The 30 minutes used before are not carried over, otherwise 60 would be left.
        QCOMPARE(world.remaining(), std::optional<Millis>(90min));
    }

    void aRestoredSessionKeepsWhatIsLeftOfItsCap()
    {
        CapBackend backend;
        CapWorld world(backend);
        // The record says 60 minutes, started 45 minutes ago, so 15 are left. A cap of 60 also
        // differs from the 90 a new session gets here, which shows that it comes from the record.
        FreeSessionCacheService(world.prefs)
            .write(60, QStringLiteral("[Interface]\nAddress = 10.1.0.2/32\n"), serverFrom(kServerJson),
                QStringLiteral("t"), world.clock->now().plus(-45min));
        awaitTask(world.connection().restoreSessionIfNeeded());
        world.settle();
        QCOMPARE(world.limitState().cap, std::optional<Millis>(60min));
        QTRY_COMPARE(world.remaining(), std::optional<Millis>(15min));
        // Stops one second short of the end to show that the session is not cut early; the next
        // second ends it.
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

    void hidingDropsTheTimerAndShowingReArmsFromTheElapsedTime()
    {
        CapBackend backend;
        CapWorld world(backend);
        world.connectTo(serverFrom(kServerJson));
        world.settle();

        world.lifecycle(AppLifecycleState::paused);
        // Only the cap is dropped while hidden; the connection itself stays up, as the next check
        // shows.
        QCOMPARE(world.limitState().cap, std::nullopt);
        world.passTime(60min);
        QCOMPARE(world.state(), VpnConnectionState::connected);

        // Back with 30 minutes left.
        world.lifecycle(AppLifecycleState::resumed);
        QCOMPARE(world.limitState().cap, std::optional<Millis>(90min));
        // Time went on while hidden: 90 - 60 = 30. Restarting the cap on return would show 90.
        QCOMPARE(world.remaining(), std::optional<Millis>(30min));

        // Away past the cap while the tunnel stays up: ended on return.
        world.lifecycle(AppLifecycleState::paused);
        // 60 + 45 = 105 minutes, past the cap of 90, yet nothing ends the session until the client
        // is shown again.
        world.passTime(45min);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        world.lifecycle(AppLifecycleState::resumed);
        // Until the session has ended the display stays at zero, never below.
        QCOMPARE(world.remaining(), std::optional<Millis>(0min));
        QTRY_COMPARE(world.state(), VpnConnectionState::disconnected);
        QVERIFY(world.limitState().awaitingContinue);
        // Back to the full cap because the elapsed time is cleared with the session.
        QCOMPARE(world.remaining(), std::optional<Millis>(90min));
    }
};

// Q_OBJECT sits in a .cpp file here, so the moc output has to be included at the end of this same
// file.
QTEST_MAIN(TestSessionLimit)
#include "tst_session_limit.moc"
