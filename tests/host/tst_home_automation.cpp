/*
 * Drives the client from its home screen through connecting, changing servers, running out a free
 * session and reaching the login, and judges each step by what the named items on screen report.
 * One display and one seeded backend serve the whole run, while init() starts a new client before
 * each test and cleanup() drops it. The tests act with clicks and one-line requests, then poll
 * with waitFor, because the screens follow an action only after a while. Where a check takes a
 * message, ui().last() goes into it to show where the client stood.
 */
#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QTest>

// The home screens of the real client in a real window (Xvfb with Mesa),
// against the reference backend, driven through the automation socket. The
// tunnel and the clock are a test build's stand-ins, so a connect takes a
// moment and a free session's cap passes on "clock advance".
using vesk::test::AutomationClient;
using vesk::test::RunningClient;

namespace {

// The limit for each single wait, not for a whole test: a test with five waits may take five times
// this before it fails.
constexpr int kStepMs = 20000;
// The seeded catalogue's Nairobi server.
constexpr int kNairobi = 7;

} // namespace

class TestHomeAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    // The order of these members matters: they are destroyed in reverse, so a client that is still
    // there goes before the backend it talks to and the display it draws on.
    std::unique_ptr<vesk::test::BackendProcess> m_backend;
    std::unique_ptr<RunningClient> m_client;

    // Usable only between init() and cleanup(), since outside them m_client is null.
    AutomationClient &ui() { return m_client->automation(); }

    // Polls until the badge shows exactly this text, so it serves both as a check and as the wait
    // for a connect or disconnect to finish.
    bool badgeSays(const char *text)
    {
        return ui().waitFor(QStringLiteral("connectionStatusText"), QStringLiteral("text"),
            QJsonValue(QString::fromLatin1(text)), kStepMs);
    }
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }

private Q_SLOTS:
    void initTestCase()
    {
        // The display comes first because a skip here ends the whole run, and then no backend has
        // been started for nothing.
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        m_backend = std::make_unique<vesk::test::BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
    }

    // Every test starts a returning signed-out user on the home screen.
    void init()
    {
        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.display = m_display->display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_CLOCK"), QStringLiteral("driven"));
        // Options are complete before the client is built from them; nothing set on the local
        // object afterwards is meant to reach it.
        m_client = std::make_unique<RunningClient>(options);
        QVERIFY2(m_client->start(kStepMs), qPrintable(m_client->whyNotStarted()));
        // The button shows that the home screen is there, and settled() then waits until the
        // router is no longer busy, so no test clicks during a page change.
        QVERIFY2(ui().waitFor(QStringLiteral("connectButton"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
    }

    void cleanup() { m_client.reset(); }

    void firstStartSelectsTheFreeServerAndTheButtonConnects()
    {
        // The free server is chosen without a tap; the card names it.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("text serverCardTitle")) != QStringLiteral("ok \"\""); },
            kStepMs));
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui().last()));
        // A single read is enough here, as nothing has happened yet that could show the timer;
        // after a click the same property has to be waited for.
        QCOMPARE(ui().request(QStringLiteral("visible connectionTimer")), QStringLiteral("ok false"));

        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("connectionTimer"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        // Exactly zero can be expected only because the clock is driven: with a running clock the
        // text could have moved on before this read.
        QCOMPARE(ui().request(QStringLiteral("text connectionElapsedText")), QStringLiteral("ok \"00:00:00\""));
        // The timer follows the (driven) connection time.
        QCOMPARE(ui().request(QStringLiteral("clock advance 3065000")), QStringLiteral("ok"));
        // 3065000 ms are 3065 s, which is 51 minutes (3060 s) and 5 seconds.
        QVERIFY2(ui().waitFor(QStringLiteral("connectionElapsedText"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("00:51:05")), kStepMs),
            qPrintable(ui().last()));

        // The same button now disconnects, and the timer has to vanish with the connection.
        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("connectionTimer"), QStringLiteral("visible"), false, kStepMs),
            qPrintable(ui().last()));
    }

    void pickingAnotherServerWhileConnectedReconnects()
    {
        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));

        const QString tile = QStringLiteral("serverTile_%1").arg(kNairobi);
        // Pushed on top of home rather than replacing it, so that the pick has a page to go back
        // to; the stack check at the end relies on this.
        QCOMPARE(ui().request(QStringLiteral("push /servers")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("type serversSearchField Nairobi")), QStringLiteral("ok"));
        QVERIFY2(ui().waitFor(tile, QStringLiteral("visible"), true, kStepMs), qPrintable(ui().last()));
        QVERIFY2(ui().click(tile), qPrintable(ui().last()));

        // Back home, through a disconnect, connected to the pick.
        QVERIFY2(settled(), qPrintable(ui().last()));
        // The title is awaited before the badge because the badge said the same words before the
        // pick, so on its own it could be satisfied by the first connection.
        QVERIFY2(ui().waitFor(QStringLiteral("serverCardTitle"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("Kenya, Nairobi")), kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));
        // Just one entry: the servers page is gone from the stack, and no second home page was put
        // on top of the first.
        QCOMPARE(ui().request(QStringLiteral("stack")), QStringLiteral("ok [\"/\"]"));
    }

    void theEndOfAFreeSessionAsksAndContinuingReconnects()
    {
        QVERIFY2(ui().click(QStringLiteral("connectButton")), qPrintable(ui().last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));
        // The clock is moved only once the remaining time is on screen, so the countdown is known
        // to have begun.
        QVERIFY2(ui().waitFor(QStringLiteral("sessionRemainingPill"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));

        // The backend grants 60 minutes: the session ends then, before the
        // backend's sweep, and not a second earlier.
        QCOMPARE(ui().request(QStringLiteral("clock advance 3599000")), QStringLiteral("ok"));
        // 60 minutes are 3600 s; after 3599 s one second is left, and the connection must still
        // stand.
        QVERIFY2(ui().waitFor(QStringLiteral("sessionRemainingText"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("1s left")), kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("clock advance 1000")), QStringLiteral("ok"));
        // This last 1000 ms completes the 3600 s. Waiting for `opened` rather than `visible` keeps
        // the click below from coming before the sheet reports itself open.
        QVERIFY2(ui().waitFor(QStringLiteral("sessionContinueSheet"), QStringLiteral("opened"), true, kStepMs),
            qPrintable(ui().last()));
        // Nobody pressed the connect button, so the disconnect has to come from the session's end
        // alone.
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui().last()));

        QVERIFY2(ui().click(QStringLiteral("continueFreeButton")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("sessionContinueSheet"), QStringLiteral("visible"), false, kStepMs),
            qPrintable(ui().last()));
        // Continuing must connect by itself, without another click on the connect button.
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui().last()));
    }

    void theProfileOfASignedOutUserOffersTheLogin()
    {
        QVERIFY2(ui().click(QStringLiteral("profileTab")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("profileScreen"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("profileLoginPrompt"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("profileLoginPromptButton")), qPrintable(ui().last()));
        // The route and the screen are checked apart: the first shows where the button leads, the
        // second that the page really came up.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("route")) == QStringLiteral("ok \"/login\""); }, kStepMs));
        QVERIFY2(ui().waitFor(QStringLiteral("loginScreen"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
    }
};

QTEST_MAIN(TestHomeAutomation)
#include "tst_home_automation.moc"
