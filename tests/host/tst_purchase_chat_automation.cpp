/*
 * Drives the purchase and chat screens of a running client by sending it commands and reading back
 * properties of named items. initTestCase brings up the display and the shared backend once. Each
 * test then calls startClient, which has to come before any use of ui(), and cleanup drops the
 * client so that the next test begins with a new one. The client reacts in its own time, so the
 * steps wait for a property or a route to reach a value before they go on.
 */
#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QJsonArray>
#include <QTest>

// The purchase and assistant screens of the real client in a real window
// (Xvfb with Mesa), against the reference backend, driven through the
// automation socket. Links go to the test build's recording launcher.
using vesk::test::AutomationClient;
using vesk::test::BackendProcess;
using vesk::test::RunningClient;

namespace {

// Limits one wait, not a whole test: a test with several slow steps may take several times as
// long.
constexpr int kStepMs = 20000;

} // namespace

// Members are destroyed in reverse order of declaration, so the client goes before the backends it
// talks to, and the display goes last.
class TestPurchaseChatAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    std::unique_ptr<BackendProcess> m_backend;
    // Made by the one test that needs it, and kept until the test object is destroyed.
    std::unique_ptr<BackendProcess> m_chatlessBackend;
    std::unique_ptr<RunningClient> m_client;

    // Dereferences m_client, so it may be called only between startClient() and cleanup().
    AutomationClient &ui() { return m_client->automation(); }
    // Waits until the router is no longer busy, the point after a push at which the tests begin to
    // look for items of the new screen.
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }

    // A returning signed-out user on the home screen.
    void startClient(const BackendProcess &backend, const QString &launcher = QStringLiteral("record"))
    {
        RunningClient::Options options;
        options.backendUrl = backend.baseUrl();
        options.display = m_display->display();
        // With this preference set the client is expected to open on the home screen, which the
        // wait for connectButton below relies on.
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        // The default is record; one test passes fail to see what the screen does when a page
        // cannot be opened.
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_LAUNCHER"), launcher);
        m_client = std::make_unique<RunningClient>(options);
        QVERIFY2(m_client->start(kStepMs), qPrintable(m_client->whyNotStarted()));
        QVERIFY2(ui().waitFor(QStringLiteral("connectButton"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
    }

    // Asks through the chat field and waits for the assistant's bubble.
    QString ask(const QString &question)
    {
        // The question takes the next row, the answer the one after.
        const int answerRow = ui().get(QStringLiteral("chatList"), QStringLiteral("count")).toInt() + 1;
        // The row count is read before this line because sending the question changes it. A failed
        // step is returned as text in place of the answer, so the caller's check fails and shows
        // the reason.
        if (ui().request(QStringLiteral("type chatInput ") + question) != QLatin1String("ok"))
            return QStringLiteral("typing failed: ") + ui().last();
        if (ui().request(QStringLiteral("key Return")) != QLatin1String("ok"))
            return QStringLiteral("Enter failed: ") + ui().last();
        // Rows count from zero. A new chat holds one row, so the question becomes row 1 and the
        // answer row 2, which gives chatMessage_2.
        const QString bubble = QStringLiteral("chatMessage_%1").arg(answerRow);
        if (!ui().waitFor(bubble, QStringLiteral("visible"), true, kStepMs))
            return QStringLiteral("no answer: ") + ui().last();
        return ui().get(bubble, QStringLiteral("text")).toString();
    }

    // Tab until `name` has the keyboard focus (a few steps at most).
    bool tabTo(const QString &name)
    {
        // The focus is looked at before each Tab, so an item that already has it costs no key
        // press.
        for (int step = 0; step < 8; ++step) {
            if (ui().get(name, QStringLiteral("activeFocus")).toBool())
                return true;
            if (ui().request(QStringLiteral("key Tab")) != QLatin1String("ok"))
                return false;
        }
        // The loop ends right after the eighth Tab without looking at its effect, so the focus is
        // checked once more.
        return ui().get(name, QStringLiteral("activeFocus")).toBool();
    }

    // Leaves the chat ready for typing: the push is accepted, the router has settled and the input
    // field is visible. The user stays signed in or out as before.
    void openChat()
    {
        QCOMPARE(ui().request(QStringLiteral("push /chat")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("chatInput"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        // A skip in initTestCase skips all the tests of the class, so a machine without a usable
        // display reports no failures here.
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        // One backend serves the first four tests; the last one starts its own with other
        // arguments.
        m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
    }

    // Runs after each test, also after a failed one, so two clients of this class do not run side
    // by side.
    void cleanup() { m_client.reset(); }

    void thePurchaseScreenShowsThePlansAndOpensThePricingPage()
    {
        startClient(*m_backend);
        QCOMPARE(ui().request(QStringLiteral("push /purchase")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("purchaseContent"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QCOMPARE(ui().get(QStringLiteral("planCard_premium_monthlyPrice"), QStringLiteral("text")).toString(),
            QStringLiteral("KES 499"));
        // Both badges are checked, since a badge shown on every plan would pass the first
        // comparison alone.
        QCOMPARE(ui().get(QStringLiteral("planCard_premium_monthlyBadge"), QStringLiteral("visible")).toBool(), true);
        QCOMPARE(ui().get(QStringLiteral("planCard_premium_weeklyBadge"), QStringLiteral("visible")).toBool(), false);

        // Below the plans: the keyboard reaches it, and the content follows.
        QVERIFY2(tabTo(QStringLiteral("purchaseWebButton")), qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("purchaseWebButton")), qPrintable(ui().last()));
        // Cuts the last four characters off the base URL and puts /pricing in their place; with a
        // base that ends in /api, the page sits beside it and not beneath it.
        const QString web = m_backend->baseUrl().chopped(4);
        // The whole list is compared, so a second launch from the one click would fail as well.
        QCOMPARE(ui().value(QStringLiteral("launched")), QJsonValue(QJsonArray {web + QStringLiteral("/pricing")}));
        QCOMPARE(ui().get(QStringLiteral("purchaseWebButton"), QStringLiteral("enabled")).toBool(), true);

        QVERIFY2(tabTo(QStringLiteral("purchaseActivationButton")), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("route")) == QStringLiteral("ok \"/activation\""); }, kStepMs));
        // Activation has taken the place of the purchase screen above the home route; had it been
        // pushed on top, the stack would hold three routes.
        QCOMPARE(ui().request(QStringLiteral("stack")), QStringLiteral("ok [\"/\",\"/activation\"]"));
        QVERIFY2(ui().waitFor(QStringLiteral("activationScreen"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
    }

    void aPricingPageThatNeverOpensIsSaid()
    {
        startClient(*m_backend, QStringLiteral("fail"));
        QCOMPARE(ui().request(QStringLiteral("push /purchase")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("purchaseContent"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(tabTo(QStringLiteral("purchaseWebButton")), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        // Waits for the text itself and not for the snackbar to be visible, so another message
        // shown earlier does not end the wait.
        QVERIFY2(ui().waitFor(QStringLiteral("snackbarText"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("Could not open purchase page")), kStepMs),
            qPrintable(ui().last()));
        // Tried twice, and the button is back.
        const QString pricing = m_backend->baseUrl().chopped(4) + QStringLiteral("/pricing");
        QCOMPARE(ui().value(QStringLiteral("launched")), QJsonValue(QJsonArray {pricing, pricing}));
        QCOMPARE(ui().get(QStringLiteral("purchaseWebButton"), QStringLiteral("enabled")).toBool(), true);
    }

    void aSignedOutUserIsAskedToLogIn()
    {
        startClient(*m_backend);
        openChat();
        // The request to log in arrives as an ordinary chat row, so ask() reads it like an answer.
        QCOMPARE(ask(QStringLiteral("How do I connect?")), QStringLiteral("Please log in to use AI chat."));
        // Escape leaves the screen and forgets the conversation.
        QCOMPARE(ui().request(QStringLiteral("key Escape")), QStringLiteral("ok"));
        // The key press is acknowledged on its own, so the test waits for the home route before it
        // pushes the chat again.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("route")) == QStringLiteral("ok \"/\""); }, kStepMs));
        openChat();
        // With the opening row, the question and its reply had made three rows; a count of 1 means
        // that neither was kept.
        QCOMPARE(ui().get(QStringLiteral("chatList"), QStringLiteral("count")).toInt(), 1);
    }

    void theAssistantAnswersASignedInUser()
    {
        startClient(*m_backend);
        QCOMPARE(ui().request(QStringLiteral("signin demo@veskvpn.test demo-password")), QStringLiteral("ok"));
        openChat();
        // The click sends the suggested question by itself, with no typing and no Return, so row 1
        // is the question and row 2 the answer awaited below.
        QVERIFY2(ui().click(QStringLiteral("chatSuggestionConnect")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("chatMessage_2"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY(ui().get(QStringLiteral("chatMessage_2"), QStringLiteral("text"))
                    .toString()
                    .contains(QStringLiteral("Connecting takes one tap")));
        QCOMPARE(ui().get(QStringLiteral("chatSuggestions"), QStringLiteral("visible")).toBool(), false);
        // The list holds three rows by now, so ask() waits for chatMessage_4.
        const QString second = ask(QStringLiteral("Why is it slow?"));
        QVERIFY2(second.contains(QStringLiteral("feels slow")), qPrintable(second));
    }

    void aDisabledAssistantSaysItIsUnavailable()
    {
        m_chatlessBackend = std::make_unique<BackendProcess>(
            QStringList {QStringLiteral("--seed-demo"), QStringLiteral("--disable-chat")});
        startClient(*m_chatlessBackend);
        // Signing in rules out the request to log in, so the reply below has to be about the
        // disabled service.
        QCOMPARE(ui().request(QStringLiteral("signin demo@veskvpn.test demo-password")), QStringLiteral("ok"));
        openChat();
        QCOMPARE(ask(QStringLiteral("Privacy tips")),
            QStringLiteral("AI service is temporarily unavailable. Please try again later."));
    }
};

QTEST_MAIN(TestPurchaseChatAutomation)
#include "tst_purchase_chat_automation.moc"
