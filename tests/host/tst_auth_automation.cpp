/*
 * Starts the client against a reference backend and walks it through sign-up, code entry, resend,
 * sign-in and recovery, checking the texts, routes and navigation stack it reports. The display
 * and the main backend are made once for the run, while the client is restarted before each test
 * function or data row. Tests type, click and send route commands through ui(), then wait for the
 * result with shows(), textIs() or routeIs(). Codes are read straight from the backend over HTTP.
 * Accounts stay in the shared backend between tests, so tests that register one take a fresh
 * address.
 */
#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

// The account screens of the real client in a real window (Xvfb with Mesa),
// against the reference backend, driven through the automation socket. The
// one-time codes come from the backend's development outbox; the client's
// countdowns run on its driven clock.
using vesk::test::AutomationClient;
using vesk::test::BackendProcess;
using vesk::test::JsonHttp;
using vesk::test::RunningClient;

namespace {

// Upper limit in milliseconds handed to a single wait, not a fixed delay. startClient() passes it
// three times in a row, so a start may take up to about a minute before it is given up.
constexpr int kStepMs = 20000;
// Seconds the backend makes a second code wait: short enough to wait out.
constexpr int kResendIntervalSeconds = 4;
// Has 15 characters, so it clears the backend's minimum of 8 that the "short password" row runs
// into.
const QString kPassword = QStringLiteral("a-good-password");

QString uniqueEmail(const char *what)
{
    // One counter serves every label and lives as long as the process, so a data row that runs the
    // same test function again still gets a new address.
    static int serial = 0;
    return QStringLiteral("%1-%2-%3@veskvpn.test")
        .arg(QString::fromLatin1(what))
        .arg(QCoreApplication::applicationPid())
        .arg(++serial);
}

} // namespace

// Members are destroyed in reverse order: the client goes first, then the backend it talks to,
// then the display it draws on. Keep the declarations in this order.
class TestAuthAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    // Keeps its accounts and outbox from one test to the next. anExpiredCodeIsRefused() uses a
    // backend of its own instead.
    std::unique_ptr<BackendProcess> m_backend;
    // Replaced by startClient() and dropped by cleanup(), so no client state held in the process
    // carries over to the next test.
    std::unique_ptr<RunningClient> m_client;

    // Dereferences m_client, so it may only be called once startClient() has created one. Don't
    // keep the reference across another startClient(), which destroys the client behind it.
    AutomationClient &ui() { return m_client->automation(); }

    // Replaces the running client with a new one bound to the given backend. Returns true only
    // when the home page is visible and the router is idle, so a test can send its first command
    // at once.
    bool startClient(const QString &backendUrl)
    {
        // Ends the previous client before the new one is built. The assignment below would
        // otherwise construct the new RunningClient while the old one still exists.
        m_client.reset();
        RunningClient::Options options;
        options.backendUrl = backendUrl;
        options.display = m_display->display();
        // The wait at the end expects vpnHomePage as the first screen, so onboarding has to count
        // as seen already.
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        // Lets resendWaitsOutTheBackendsRetryAfter() move the client's countdown with "clock
        // advance" instead of waiting 30 real seconds.
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_CLOCK"), QStringLiteral("driven"));
        m_client = std::make_unique<RunningClient>(options);
        if (!m_client->start(kStepMs)) {
            qWarning().noquote() << m_client->whyNotStarted();
            return false;
        }
        return ui().waitFor(QStringLiteral("vpnHomePage"), QStringLiteral("visible"), true, kStepMs) && settled();
    }

    // Waits for the router to stop being busy. It follows a visibility check because a screen can
    // already be visible while the router is still at work.
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }
    bool shows(const QString &name)
    {
        return ui().waitFor(name, QStringLiteral("visible"), true, kStepMs) && settled();
    }
    // Waits until the text matches exactly, which suits texts that change after a request. text()
    // below reads once and suits values that are already in place.
    bool textIs(const QString &name, const QString &text)
    {
        return ui().waitFor(name, QStringLiteral("text"), QJsonValue(text), kStepMs);
    }
    // Polls the raw reply, which carries the path in quotes, as in ok "/login". It doesn't wait
    // for the router to settle, so callers that go on to use the new screen follow it with
    // shows().
    bool routeIs(const QString &path)
    {
        return QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("route")) == QStringLiteral("ok \"%1\"").arg(path); }, kStepMs);
    }
    QString text(const QString &name) { return ui().value(QStringLiteral("text ") + name).toString(); }
    // Both values are filled in by one two-argument arg() call, so a "%1" inside the typed text
    // would stay as it is. With two chained calls it could be replaced.
    bool type(const QString &name, const QString &text)
    {
        return ui().request(QStringLiteral("type %1 %2").arg(name, text)) == QLatin1String("ok");
    }
    bool enabled(const QString &name) { return ui().get(name, QStringLiteral("enabled")).toBool(); }

    // A new account waiting for its code, and the code screen for it.
    void openCodeScreenFor(const QString &email)
    {
        // Registers over HTTP instead of through the form, then opens the code screen on top of
        // /welcome. The QVERIFY and QCOMPARE macros return only from this helper, so callers must
        // check QTest::currentTestFailed() before they go on.
        JsonHttp http(m_backend->baseUrl());
        const auto answer = http.post(QStringLiteral("/auth/register"),
            QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}});
        // Integer division accepts the whole success range: 201 / 100 is 2, while 409 / 100 is 4.
        QVERIFY2(answer.status / 100 == 2, answer.raw.constData());
        QCOMPARE(ui().request(QStringLiteral("go /welcome")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("welcomeScreen")));
        // The address is pasted into the JSON without escaping, so it must hold no quotes or
        // backslashes. Addresses from uniqueEmail() with a plain label have none.
        QCOMPARE(
            ui().request(QStringLiteral("push /otp-verification {\"email\":\"%1\"}").arg(email)), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("otpVerificationScreen")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the backend: without an X server the whole class is skipped and no backend
        // process is started.
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo"),
            QStringLiteral("--code-resend-interval"), QString::number(kResendIntervalSeconds)});
    }

    // Qt Test runs this before each test function and each data row, so a test begins on the home
    // page with a new client.
    void init() { QVERIFY2(startClient(m_backend->baseUrl()), "the client did not start"); }
    // Runs after a failed test as well, so a client left in the middle of a flow doesn't reach the
    // next one.
    void cleanup() { m_client.reset(); }

    void signUpWithTheCodeEndsHomeSignedIn()
    {
        const QString email = uniqueEmail("signup");
        QCOMPARE(ui().request(QStringLiteral("go /welcome")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("welcomeScreen")));
        // Typed in upper case on purpose: the route parameters checked below must hold the
        // lower-case address.
        QVERIFY(type(QStringLiteral("welcomeEmailField"), email.toUpper()));
        QVERIFY(type(QStringLiteral("welcomePasswordField"), kPassword));
        // Enter submits the form.
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY2(routeIs(QStringLiteral("/otp-verification")), qPrintable(ui().last()));
        QVERIFY(shows(QStringLiteral("otpVerificationScreen")));
        QCOMPARE(ui().value(QStringLiteral("params")).toObject().value(QStringLiteral("email")).toString(), email);
        QCOMPARE(text(QStringLiteral("otpSubtitle")),
            QStringLiteral("Enter the 4 digit code we've sent to your email address"));
        // /welcome is still underneath, so the code screen was pushed on top of the form and did
        // not replace it.
        QCOMPARE(ui().value(QStringLiteral("stack")).toVariant().toStringList(),
            QStringList({"/welcome", "/otp-verification"}));

        const QString code = JsonHttp(m_backend->baseUrl()).outboxCode(email);
        // The screen has four boxes, otpBox0 to otpBox3, and the check on the last box below
        // relies on this length.
        QCOMPARE(code.size(), 4);
        // One keystroke a digit: the focus walks the boxes by itself.
        QVERIFY(type(QStringLiteral("otpBox0"), code));
        // The whole code was typed into the first box. With code 4821, finding "1" in the last box
        // shows that the focus moved on after each digit.
        QCOMPARE(text(QStringLiteral("otpBox3")), code.right(1));
        QVERIFY(ui().click(QStringLiteral("otpVerifyButton")));
        QVERIFY2(shows(QStringLiteral("verificationSuccessScreen")), qPrintable(ui().last()));
        // Success replaces the stack, so neither the form nor the used code can be reached by
        // going back.
        QCOMPARE(ui().value(QStringLiteral("stack")).toVariant().toStringList(), QStringList {"/verification-success"});
        // The token on the card must be the very one handed over in the route parameters, which
        // the comparison below checks.
        const QString token = text(QStringLiteral("verificationTokenCardToken"));
        QVERIFY2(!token.isEmpty(), "the access token is shown once");
        QCOMPARE(
            ui().value(QStringLiteral("params")).toObject().value(QStringLiteral("accessToken")).toString(), token);

        QVERIFY(ui().click(QStringLiteral("verificationContinueButton")));
        QVERIFY(routeIs(QStringLiteral("/")));
        QVERIFY(shows(QStringLiteral("vpnHomePage")));
        // Signed in as the new account: the profile names it.
        QVERIFY(ui().click(QStringLiteral("profileTab")));
        QVERIFY(shows(QStringLiteral("profileScreen")));
        QVERIFY2(textIs(QStringLiteral("profileCardName"), email.section(u'@', 0, 0)), qPrintable(ui().last()));
        QVERIFY(!ui().get(QStringLiteral("profileLoginPrompt"), QStringLiteral("visible")).toBool());
    }

    // An empty email column stands for "make a new address". The test body fills it in, so the
    // password is the only thing left for the backend to refuse.
    void signUpRefusalsShowTheBackendsText_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("an account that exists")
            << "demo@veskvpn.test" << kPassword << "An account with this email already exists. Please sign in.";
        // The client asks for 6 characters, this backend for 8: its own words reach the user.
        QTest::newRow("a password the backend finds short") << ""
                                                            << "seven77"
                                                            << "Password must be at least 8 characters";
    }

    void signUpRefusalsShowTheBackendsText()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, message);
        if (email.isEmpty())
            email = uniqueEmail("short");
        QCOMPARE(ui().request(QStringLiteral("go /welcome")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("welcomeScreen")));
        QVERIFY(type(QStringLiteral("welcomeEmailField"), email));
        QVERIFY(type(QStringLiteral("welcomePasswordField"), password));
        QVERIFY(ui().click(QStringLiteral("welcomeContinueButton")));
        // Waiting for the message also waits for the backend's answer. The route can then be read
        // once below to show that the refusal did not leave the form.
        QVERIFY2(textIs(QStringLiteral("snackbarText"), message), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/welcome\""));
        // The password is not kept once the request is answered.
        QVERIFY(textIs(QStringLiteral("welcomePasswordField"), QString()));
        // The refusal belongs in the snackbar, so the error text beside the email field has to
        // stay empty.
        QCOMPARE(text(QStringLiteral("welcomeEmailError")), QString());
    }

    void wrongCodeIsRefusedWithTheBackendsText()
    {
        const QString email = uniqueEmail("wrong");
        openCodeScreenFor(email);
        // A failed check inside openCodeScreenFor() ends only that helper. Without this return the
        // test would go on without a code screen.
        if (QTest::currentTestFailed())
            return;
        const QString code = JsonHttp(m_backend->baseUrl()).outboxCode(email);
        QString wrong = code;
        // Raises the first digit by one and wraps at ten: 4821 becomes 5821 and 9034 becomes 0034.
        // The result always differs from the real code and keeps its length.
        wrong[0] = QChar(u'0' + (code[0].digitValue() + 1) % 10);
        QVERIFY(type(QStringLiteral("otpBox0"), wrong));
        QVERIFY(ui().click(QStringLiteral("otpVerifyButton")));
        QVERIFY2(textIs(QStringLiteral("snackbarText"), QStringLiteral("Invalid or expired verification code")),
            qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/otp-verification\""));
        // The message may appear before the button is ready again, so the second attempt waits
        // until the first is over.
        QVERIFY(ui().waitFor(QStringLiteral("otpVerifyButton"), QStringLiteral("busy"), false, kStepMs));
        // The right code still works after a wrong one.
        QVERIFY(type(QStringLiteral("otpBox0"), code));
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY2(shows(QStringLiteral("verificationSuccessScreen")), qPrintable(ui().last()));
    }

    void anExpiredCodeIsRefused()
    {
        // Needs a backend whose codes live one second, so the client from init() is replaced by
        // one pointed here. The account and its code must come from this backend too, not from
        // m_backend.
        BackendProcess shortCodes({QStringLiteral("--code-lifetime"), QStringLiteral("1")});
        QVERIFY(startClient(shortCodes.baseUrl()));
        const QString email = uniqueEmail("expired");
        JsonHttp http(shortCodes.baseUrl());
        QCOMPARE(http.post(QStringLiteral("/auth/register"),
                         QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}})
                     .status
                / 100,
            2);
        const QString code = http.outboxCode(email);
        QCOMPARE(
            ui().request(QStringLiteral("go /otp-verification {\"email\":\"%1\"}").arg(email)), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("otpVerificationScreen")));
        // The backend's own time: the code is a second old.
        QTest::qWait(1500);
        QVERIFY(type(QStringLiteral("otpBox0"), code));
        QVERIFY(ui().click(QStringLiteral("otpVerifyButton")));
        QVERIFY2(textIs(QStringLiteral("snackbarText"), QStringLiteral("Invalid or expired verification code")),
            qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/otp-verification\""));
    }

    void resendWaitsOutTheBackendsRetryAfter()
    {
        const QString email = uniqueEmail("resend");
        openCodeScreenFor(email);
        if (QTest::currentTestFailed())
            return;
        // Can be compared without a wait, since the countdown moves only when the test advances
        // the clock.
        QCOMPARE(text(QStringLiteral("otpCountdownText")), QStringLiteral("Resend OTP in 30sec"));
        QVERIFY(!enabled(QStringLiteral("otpResendLink")));
        // 29 of the 30 seconds pass, leaving "1sec" with the link still disabled. The further 1000
        // ms below reach zero, which enables the link and hides the countdown.
        QCOMPARE(ui().request(QStringLiteral("clock advance 29000")), QStringLiteral("ok"));
        QVERIFY(textIs(QStringLiteral("otpCountdownText"), QStringLiteral("Resend OTP in 1sec")));
        QVERIFY(!enabled(QStringLiteral("otpResendLink")));
        QCOMPARE(ui().request(QStringLiteral("clock advance 1000")), QStringLiteral("ok"));
        QVERIFY(ui().waitFor(QStringLiteral("otpResendLink"), QStringLiteral("enabled"), true, kStepMs));
        QVERIFY(!ui().get(QStringLiteral("otpCountdownText"), QStringLiteral("visible")).toBool());

        // The client's 30 s passed on its own clock; the backend's wait has not.
        QVERIFY(ui().click(QStringLiteral("otpResendLink")));
        static const QRegularExpression wait(
            QStringLiteral("^Please wait (\\d+) seconds before requesting another code$"));
        QRegularExpressionMatch match;
        // The lambda stores its match as it polls, so the captured number of seconds is at hand
        // once the wait succeeds.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return (match = wait.match(text(QStringLiteral("snackbarText")))).hasMatch(); }, kStepMs),
            qPrintable(text(QStringLiteral("snackbarText"))));
        const int seconds = match.captured(1).toInt();
        // The bounds are loose because real time has passed since the registration: of the 4
        // seconds, anything from 1 to 4 may remain.
        QVERIFY2(seconds >= 1 && seconds <= kResendIntervalSeconds, qPrintable(match.captured(0)));
        // A refusal leaves the link active and the countdown where it was.
        QVERIFY(ui().waitFor(QStringLiteral("otpResendLink"), QStringLiteral("enabled"), true, kStepMs));
        QVERIFY(!ui().get(QStringLiteral("otpCountdownText"), QStringLiteral("visible")).toBool());

        // The backend counts real seconds, so advancing the client's clock would not help here. An
        // answer of 3 waits 3300 ms, where the extra 300 ms keeps the second click clear of the
        // boundary.
        QTest::qWait(seconds * 1000 + 300);
        QVERIFY(ui().click(QStringLiteral("otpResendLink")));
        QVERIFY2(
            textIs(QStringLiteral("snackbarText"), QStringLiteral("Verification code sent")), qPrintable(ui().last()));
        // Unlike the refusal, an accepted resend starts the countdown again from 30 and disables
        // the link.
        QVERIFY(textIs(QStringLiteral("otpCountdownText"), QStringLiteral("Resend OTP in 30sec")));
        QVERIFY(!enabled(QStringLiteral("otpResendLink")));
        // The new code is the one that counts.
        QVERIFY(type(QStringLiteral("otpBox0"), JsonHttp(m_backend->baseUrl()).outboxCode(email)));
        QVERIFY(ui().click(QStringLiteral("otpVerifyButton")));
        QVERIFY2(shows(QStringLiteral("verificationSuccessScreen")), qPrintable(ui().last()));
    }

    // The field column names the item that must show the error: the first three rows expect it
    // beside an input, the last two in the form's error box. "unconfirmed" is a marker, not an
    // address, and the test body swaps it for a new account.
    void signInErrorTexts_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing typed") << ""
                                       << ""
                                       << "loginEmailError"
                                       << "Please enter your email";
        QTest::newRow("no @") << "demo"
                              << "x"
                              << "loginEmailError"
                              << "Please enter a valid email";
        QTest::newRow("no password") << "demo@veskvpn.test"
                                     << ""
                                     << "loginPasswordError"
                                     << "Please enter your password";
        QTest::newRow("wrong password") << "demo@veskvpn.test"
                                        << "wrong-password"
                                        << "loginErrorBoxText"
                                        << "Incorrect email or password";
        QTest::newRow("account not confirmed: the backend's own words")
            << "unconfirmed" << kPassword << "loginErrorBoxText"
            << "Please verify your email first: enter the code we sent you";
    }

    void signInErrorTexts()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, field);
        QFETCH(QString, error);
        // Registers the account but never enters its code. The same password is typed later, so
        // the missing confirmation is what the backend has to object to.
        if (email == QLatin1String("unconfirmed")) {
            email = uniqueEmail("unconfirmed");
            JsonHttp(m_backend->baseUrl())
                .post(QStringLiteral("/auth/register"),
                    QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        }
        QVERIFY(ui().click(QStringLiteral("profileTab")));
        QVERIFY(shows(QStringLiteral("profileLoginPromptButton")));
        QVERIFY(ui().click(QStringLiteral("profileLoginPromptButton")));
        QVERIFY(routeIs(QStringLiteral("/login")));
        QVERIFY(shows(QStringLiteral("loginScreen")));
        // An empty column leaves the field untouched instead of sending a type command with no
        // text.
        if (!email.isEmpty())
            QVERIFY(type(QStringLiteral("loginEmailField"), email));
        if (!password.isEmpty())
            QVERIFY(type(QStringLiteral("loginPasswordField"), password));
        QVERIFY(ui().click(QStringLiteral("loginSignInButton")));
        // Works for errors shown at once and for those that need the backend's answer, since it
        // waits for the text in whichever item the row names.
        QVERIFY2(textIs(field, error), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/login\""));
        // Escape goes back to where the sign-in was opened.
        QCOMPARE(ui().request(QStringLiteral("key Escape")), QStringLiteral("ok"));
        QVERIFY(routeIs(QStringLiteral("/")));
    }

    void signInWithTheDemoAccountGoesHome()
    {
        QCOMPARE(ui().request(QStringLiteral("push /login")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("loginScreen")));
        QVERIFY(type(QStringLiteral("loginEmailField"), QStringLiteral("demo@veskvpn.test")));
        QVERIFY(type(QStringLiteral("loginPasswordField"), QStringLiteral("demo-password")));
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY(routeIs(QStringLiteral("/")));
        QVERIFY(shows(QStringLiteral("vpnHomePage")));
        // /login was pushed over the home page, and signing in must leave only "/" behind, with no
        // sign-in screen to return to.
        QCOMPARE(ui().value(QStringLiteral("stack")).toVariant().toStringList(), QStringList {"/"});
        QVERIFY(ui().click(QStringLiteral("profileTab")));
        QVERIFY(shows(QStringLiteral("profileScreen")));
        QVERIFY2(textIs(QStringLiteral("profileCardName"), QStringLiteral("demo")), qPrintable(ui().last()));
        QVERIFY(!ui().get(QStringLiteral("profileLoginPrompt"), QStringLiteral("visible")).toBool());
    }

    // Recovery ends on the token screen with the recovered token in its
    // navigation data; the token screen itself is another family's.
    void recoveryHandsTheTokenToTheTokenScreen()
    {
        QCOMPARE(ui().request(QStringLiteral("go /welcome")), QStringLiteral("ok"));
        QCOMPARE(ui().request(QStringLiteral("push /account-recovery")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("accountRecoveryScreen")));
        QVERIFY(ui().click(QStringLiteral("recoverySendButton")));
        // The form was sent empty, so the error has to appear beside the field. The unknown
        // address that follows is answered in the snackbar instead.
        QVERIFY(textIs(QStringLiteral("recoveryEmailError"), QStringLiteral("Please enter your email")));
        QVERIFY(type(QStringLiteral("recoveryEmailField"), QStringLiteral("nobody@veskvpn.test")));
        QVERIFY(ui().click(QStringLiteral("recoverySendButton")));
        QVERIFY2(textIs(QStringLiteral("snackbarText"), QStringLiteral("No account found with these details")),
            qPrintable(ui().last()));

        // A fresh form for the real account.
        QCOMPARE(ui().request(QStringLiteral("pop")), QStringLiteral("ok"));
        // Waits for the pop to finish before the next push, so the recovery screen is opened again
        // from a settled /welcome.
        QVERIFY(shows(QStringLiteral("welcomeScreen")));
        QCOMPARE(ui().request(QStringLiteral("push /account-recovery")), QStringLiteral("ok"));
        QVERIFY(shows(QStringLiteral("accountRecoveryScreen")));
        // Typed in mixed case. The next screen must show it in lower case, which is also the
        // spelling used to look up the code in the outbox.
        QVERIFY(type(QStringLiteral("recoveryEmailField"), QStringLiteral("Premium@VeskVPN.test")));
        QCOMPARE(ui().request(QStringLiteral("key Return")), QStringLiteral("ok"));
        QVERIFY2(routeIs(QStringLiteral("/recovery-otp")), qPrintable(ui().last()));
        QVERIFY(shows(QStringLiteral("recoveryOtpScreen")));
        QCOMPARE(text(QStringLiteral("recoveryOtpAddress")), QStringLiteral("premium@veskvpn.test"));
        QCOMPARE(text(QStringLiteral("recoveryOtpResendLink")), QStringLiteral("Resend in 60s"));

        // The fourth digit verifies by itself.
        const QString code = JsonHttp(m_backend->baseUrl()).outboxCode(QStringLiteral("premium@veskvpn.test"));
        // No click or Return follows: the wait for the success screen passes only if filling the
        // last box sends the code.
        QVERIFY(type(QStringLiteral("recoveryOtpBox0"), code));
        QVERIFY2(shows(QStringLiteral("recoverySuccessScreen")), qPrintable(ui().last()));
        const QString token = text(QStringLiteral("recoveryTokenCardToken"));
        QVERIFY(!token.isEmpty());
        QCOMPARE(text(QStringLiteral("recoveryDetailEmail")), QStringLiteral("Email: premium@veskvpn.test"));

        QVERIFY(ui().click(QStringLiteral("recoverySignInButton")));
        QVERIFY(routeIs(QStringLiteral("/token-access")));
        QCOMPARE(ui().value(QStringLiteral("stack")).toVariant().toStringList(), QStringList {"/token-access"});
        // Compares the whole object, so an extra parameter beside the token would fail the test as
        // well.
        QCOMPARE(ui().value(QStringLiteral("params")).toObject(), QJsonObject({{QStringLiteral("token"), token}}));
        // Recovery signs nobody in.
        QCOMPARE(ui().request(QStringLiteral("go /")), QStringLiteral("ok"));
        // Opens the profile from home to look for the login prompt, which the sign-up and sign-in
        // tests expect to be hidden once someone is signed in.
        QVERIFY(shows(QStringLiteral("vpnHomePage")));
        QVERIFY(ui().click(QStringLiteral("profileTab")));
        QVERIFY(shows(QStringLiteral("profileLoginPrompt")));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its generated .moc has to be included
// here, after the full definition. Without it the meta-object code would be missing at link time.
QTEST_MAIN(TestAuthAutomation)
#include "tst_auth_automation.moc"
