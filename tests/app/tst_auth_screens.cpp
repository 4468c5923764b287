/*
 * Drives the account screens in a real window with clicks and keys, then checks what they show,
 * what reaches assistive tools, where the router ends up and what is sent to the backend. Each
 * test builds its own ConnectionWorld and loads one screen at a time into a ScreenWindow on that
 * world's container, so router, messages and auth state start afresh. The window loads a screen
 * from its QML file; the router does not choose it, and serves as a witness of where the screen
 * wanted to go. Tests that need an exact answer or look into the request use a ScriptedBackend,
 * the others share one BackendProcess. Time in the countdowns moves only when a test advances the
 * world's clock.
 */
#include "core/providers/auth_state_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"
#include "support/scripted_backend.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QQmlProperty>
#include <QQuickItem>

// The account screens in a window of the client's size, bound to a
// container on the reference backend: what they hand to the router, what
// they say, and how keyboard and assistive tools reach every control.
using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

// These are plain char pointers: QTest's << operator turns them into QString for a data row, while
// direct calls to load() convert them with fromLatin1.
constexpr auto kWelcome = "features/auth/WelcomeScreen.qml";
constexpr auto kLogin = "features/auth/LoginScreen.qml";
constexpr auto kOtp = "features/auth/OtpVerificationScreen.qml";
constexpr auto kVerified = "features/auth/VerificationSuccessScreen.qml";
constexpr auto kRecovery = "features/auth/AccountRecoveryScreen.qml";
constexpr auto kRecoveryOtp = "features/auth/RecoveryOtpScreen.qml";
constexpr auto kRecovered = "features/auth/RecoverySuccessScreen.qml";

// TextInput.echoMode values.
constexpr int kEchoNormal = 0;
constexpr int kEchoPassword = 2;

// Wraps route data under the single key "params", the way a screen expects it: a map holding
// "email" becomes a map holding "params", which in turn holds "email". Without the wrapping,
// load() would be handed "email" at the top level.
QVariantMap paramsOf(const QVariantMap &params)
{
    return {{QStringLiteral("params"), params}};
}

// QTest types into widgets only; a window gets one key a character.
void typeText(QWindow *window, const QString &text)
{
    // Keys go to whatever item has the focus, so the caller must focus a field first. An empty
    // text sends no key at all. toLatin1() gives 0 for a character outside Latin-1, so use this
    // for plain text only.
    for (const QChar c : text)
        QTest::keyClick(window, char(c.toLatin1()));
}

QColor borderColor(ScreenWindow &window, const QString &field)
{
    // The border is a grouped property of the field's background item. QObject::property() does
    // not follow the dot in "border.color", so the value is read through QQmlProperty.
    auto *background = window.item(field)->property("background").value<QQuickItem *>();
    return QQmlProperty::read(background, QStringLiteral("border.color")).value<QColor>();
}

// Gives the name of the nearest named item, going upwards from the one that has the focus. The
// result is empty when nothing has the focus or no item on the way up has a name.
QString focusedName(ScreenWindow &window)
{
    QQuickItem *item = window.view.activeFocusItem();
    // A text field's focus lands on the field itself; its inner parts have no name.
    while (item && item->objectName().isEmpty())
        item = item->parentItem();
    return item ? item->objectName() : QString();
}

} // namespace

// QTest runs the private slots in order of declaration, and one with a _data twin once for each
// row. The members are limited to the backend process, which all tests share, so anything a test
// changes there stays for the ones after it.
class TestAuthScreens : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

    // Reads the message the provider holds at this moment. Two messages in a row with the same
    // text look alike here; a test that must tell them apart compares the message's id instead.
    QString lastMessage(ConnectionWorld &world) { return world.read(transientMessageProvider).text; }
    std::shared_ptr<Router> router(ConnectionWorld &world) { return world.read(routerProvider); }

private Q_SLOTS:
    // Runs once, before the first test. The process lives as long as the test object, and
    // signInGoesHomeSignedIn relies on the demo account being there.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    void everyControlHasANameForAssistiveTools_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("params");
        // The exact number of controls the walk must meet. Without it, a walk that finds nothing
        // would return an empty list of unnamed items and pass. Whoever adds or removes a control
        // on a screen has to change its number here.
        QTest::addColumn<int>("controls");
        const QVariantMap token {{QStringLiteral("accessToken"), QStringLiteral("VESK-AB12-CD34")}};
        QTest::newRow("welcome") << kWelcome << QVariantMap() << 9;
        QTest::newRow("login") << kLogin << QVariantMap() << 8;
        QTest::newRow("code") << kOtp << QVariantMap {{QStringLiteral("email"), QStringLiteral("a@b.io")}} << 7;
        QTest::newRow("verified") << kVerified << token << 3;
        QTest::newRow("recovery") << kRecovery << QVariantMap() << 3;
        QTest::newRow("recovery code") << kRecoveryOtp
                                       << QVariantMap {{QStringLiteral("email"), QStringLiteral("a@b.io")}} << 7;
        QTest::newRow("recovered") << kRecovered << token << 3;
    }

    // Placeholders are no accessible names in Qt 6.4: every field, box and
    // button in the Tab chain carries one of its own.
    void everyControlHasANameForAssistiveTools()
    {
        QFETCH(QString, screen);
        QFETCH(QVariantMap, params);
        QFETCH(int, controls);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(screen, paramsOf(params)));
        int checked = 0;
        // The walk returns the controls that lack a name and reports through the pointer how many
        // it looked at. The list doubles as the failure message, so a failing row says which
        // controls are at fault.
        const QStringList unnamed = unnamedInteractiveItems(window.view.rootObject(), &checked);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        QCOMPARE(checked, controls);
    }

    void tabWalksTheSignInFormInReadingOrder()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kLogin)));
        // The walk is only meaningful from a known start: a Tab pressed before the email field has
        // taken the focus would shift the whole list.
        QTRY_COMPARE(focusedName(window), QStringLiteral("loginEmailField"));
        QStringList order;
        // The screen has eight controls and the walk starts on the first, so seven Tabs reach the
        // others and the eighth must come round to the email field again. This shows that the
        // chain is closed and has no further stop.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(&window.view, Qt::Key_Tab);
            order << focusedName(window);
        }
        QCOMPARE(order,
            QStringList({"loginPasswordField", "loginPasswordFieldToggle", "loginSignInButton", "login_continue_free",
                "loginSignUpLink", "loginTokenButton", "login_dismiss", "loginEmailField"}));
    }

    void passwordFieldShowsAndHidesItsText()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kWelcome)));
        QQuickItem *field = window.item(QStringLiteral("welcomePasswordField"));
        QCOMPARE(field->property("echoMode").toInt(), kEchoPassword);
        QVERIFY(window.click(QStringLiteral("welcomePasswordFieldToggle")));
        QTRY_COMPARE(field->property("echoMode").toInt(), kEchoNormal);
        // The tool tip names what the next press will do, not the present state: with the text
        // showing, it offers to hide it.
        QCOMPARE(window.item(QStringLiteral("welcomePasswordFieldToggle"))->property("toolTip").toString(),
            QStringLiteral("Hide password"));
        QVERIFY(window.click(QStringLiteral("welcomePasswordFieldToggle")));
        QTRY_COMPARE(field->property("echoMode").toInt(), kEchoPassword);
    }

    // Every row has a password that fails, while the email may pass. The test relies on this when
    // it waits for the password error, so a row with a good password would need another signal to
    // wait for.
    void signUpChecksRunOnSubmitAndSendNothing_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("firstFailed");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Please enter your email"
                                    << "Please create a password"
                                    << "welcomeEmailField";
        // Three blanks do not count as an empty field: they get the text for an invalid address,
        // not the one that asks for an address. "abcde" has 5 characters, one short of the minimum
        // of 6.
        QTest::newRow("blanks and five characters") << "   "
                                                    << "abcde"
                                                    << "Please enter a valid email"
                                                    << "Password must be at least 6 characters"
                                                    << "welcomeEmailField";
        // The one row whose first field passes. It shows that the focus goes to the field that
        // failed and not simply to the top of the form.
        QTest::newRow("a good address, five characters") << "ada@x.io"
                                                         << "abcde"
                                                         << ""
                                                         << "Password must be at least 6 characters"
                                                         << "welcomePasswordField";
    }

    // The checks run on submit and send nothing. The first field that
    // failed takes the focus, so that a screen reader says which one and,
    // as its description, why.

    void signUpChecksRunOnSubmitAndSendNothing()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, emailError);
        QFETCH(QString, passwordError);
        QFETCH(QString, firstFailed);
        ConnectionWorld world(m_backend->baseUrl());
        // Puts the router on the route that belongs to the screen, so that the path check at the
        // end can show that nothing navigated away.
        router(world)->go(QStringLiteral("/welcome"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kWelcome)));
        QCOMPARE(window.text(QStringLiteral("welcomeEmailError")), QString());
        // The error text's own colour serves as the reference, which avoids repeating a colour
        // value here. The check that follows makes sure the border differs from it before
        // submitting; otherwise the later comparisons would hold without any failure being marked.
        const QColor errorColour = window.item(QStringLiteral("welcomeEmailError"))->property("color").value<QColor>();
        QVERIFY(borderColor(window, QStringLiteral("welcomeEmailField")) != errorColour);
        window.item(QStringLiteral("welcomeEmailField"))->forceActiveFocus();
        typeText(&window.view, email);
        window.item(QStringLiteral("welcomePasswordField"))->forceActiveFocus();
        typeText(&window.view, password);
        // Enter in a field submits the form.
        QTest::keyClick(&window.view, Qt::Key_Return);
        // Waits on the password error because it is non-empty in every row. The email error is
        // expected to be empty in one row, so a wait on it would end at once, before the checks
        // had run.
        QTRY_COMPARE(window.text(QStringLiteral("welcomePasswordError")), passwordError);
        QCOMPARE(window.text(QStringLiteral("welcomeEmailError")), emailError);
        // The field that failed its check says so by its border too.
        QCOMPARE(borderColor(window, QStringLiteral("welcomeEmailField")) == errorColour, !emailError.isEmpty());
        // No condition is needed here, unlike for the email field, as the password fails in every
        // row.
        QCOMPARE(borderColor(window, QStringLiteral("welcomePasswordField")), errorColour);
        QVERIFY(window.item(firstFailed)->hasActiveFocus());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window.item(firstFailed));
        QVERIFY(accessible);
        // The description is that of the focused field. When both fields fail, that is the email
        // field, so its error is the one expected.
        QCOMPARE(accessible->text(QAccessible::Description), emailError.isEmpty() ? passwordError : emailError);
        // Leaves time for a request sent by mistake to be answered and to move the router. Checked
        // straight away, the path would still be the old one and prove nothing.
        QTest::qWait(200);
        QCOMPARE(router(world)->current().path, QStringLiteral("/welcome"));
        QVERIFY(!window.item(QStringLiteral("welcomeContinueButton"))->property("busy").toBool());
    }

    // Each row scripts one answer to the sign-up request and says where the router must stand
    // afterwards, with which params. An empty message means that the message is not checked, not
    // that none may appear.
    void signUpAnswersLeadOnOrSayWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("message");
        QTest::newRow("already verified: straight to the token")
            << 201 << QByteArray("{\"verified\":true,\"access_token\":\"VESK-AB12-CD34\"}") << "/activation-success"
            << QVariantMap {{"accessToken", "VESK-AB12-CD34"}} << QString();
        // The address typed has capitals and a trailing blank, the one in the answer has neither.
        // The params must carry the answer's version.
        QTest::newRow("a code sent: the code screen, with the address the backend names")
            << 201 << QByteArray("{\"verified\":false,\"email\":\"ada@x.io\"}") << "/otp-verification"
            << QVariantMap {{"email", "ada@x.io"}, {"channel", "email"}} << QString();
        // "registration_id" from the answer travels on as "registrationId". The field "extra" must
        // not turn up in the params, which are compared as a whole.
        QTest::newRow("a code sent for a named sign-up: the code screen keeps its id")
            << 201
            << QByteArray("{\"verified\":false,\"email\":\"ada@x.io\",\"registration_id\":\"reg-7\",\"extra\":1}")
            << "/otp-verification"
            << QVariantMap {{"email", "ada@x.io"}, {"channel", "email"}, {"registrationId", "reg-7"}} << QString();
        // "verified" alone is not enough to skip the code: without an access token there is
        // nothing to show on the success screen. The answer names no address either, so the typed
        // one is passed on unchanged, capitals and trailing blank included.
        QTest::newRow("verified without a token: the code screen")
            << 200 << QByteArray("{\"verified\":true}") << "/otp-verification"
            << QVariantMap {{"email", "Ada@X.io "}, {"channel", "email"}} << QString();
        QTest::newRow("refused with a message") << 422 << QByteArray("{\"message\":\"Domain not allowed\"}")
                                                << "/welcome" << QVariantMap() << "Domain not allowed";
        // Valid JSON, but an array where an object is needed, so even status 200 counts as a
        // failure. Only the start of the message is given, since the test compares with startsWith
        // and leaves the detail after the colon open.
        QTest::newRow("an answer of the wrong shape")
            << 200 << QByteArray("[1]") << "/welcome" << QVariantMap() << "Registration failed: ";
    }

    void signUpAnswersLeadOnOrSayWhy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, path);
        QFETCH(QVariantMap, params);
        QFETCH(QString, message);
        // Declared before the world and the window, so it is destroyed after them and its address
        // stays served for as long as they exist.
        ScriptedBackend backend;
        backend.on("POST /api/auth/register", status, body);
        ConnectionWorld world(backend.baseUrl());
        router(world)->go(QStringLiteral("/welcome"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kWelcome)));
        window.item(QStringLiteral("welcomeEmailField"))->setProperty("text", QStringLiteral("Ada@X.io "));
        // Blanks at the start, in the middle and at the end: trimming anywhere between the field
        // and the request would show in the body.
        window.item(QStringLiteral("welcomePasswordField"))->setProperty("text", QStringLiteral(" pass word "));
        QVERIFY(window.click(QStringLiteral("welcomeContinueButton")));
        // The order of these two waits matters. The button is also not busy before the request
        // starts, so waiting for that alone could end too early; once a request has arrived, "not
        // busy" means that the answer has been handled.
        QTRY_VERIFY(!backend.requests.isEmpty());
        QTRY_VERIFY(!window.item(QStringLiteral("welcomeContinueButton"))->property("busy").toBool());
        // The password goes exactly as typed, and no further than the request.
        QCOMPARE(backend.last().json().value(QStringLiteral("password")).toString(), QStringLiteral(" pass word "));
        // The field is emptied whatever the answer was, including in the rows that stay on the
        // welcome screen.
        QCOMPARE(window.text(QStringLiteral("welcomePasswordField")), QString());
        QCOMPARE(router(world)->current().path, path);
        QCOMPARE(router(world)->current().params, params);
        if (!message.isEmpty())
            QVERIFY2(lastMessage(world).startsWith(message), qPrintable(lastMessage(world)));
    }

    // With go() and no push(), there is no earlier screen below the form. Escape must then lead to
    // "/" instead of doing nothing.
    void escapeLeavesAFormThatCannotGoBack()
    {
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/login"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kLogin)));
        QTest::keyClick(&window.view, Qt::Key_Escape);
        QTRY_COMPARE(router(world)->current().path, QStringLiteral("/"));
    }

    void signInRefusalShowsTheBackendsTextInTheErrorBox_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong password") << "demo@veskvpn.test"
                                        << "not-the-password"
                                        << "Incorrect email or password";
        // The same text as for a wrong password, so the refusal does not tell whether the account
        // exists.
        QTest::newRow("unknown account") << "nobody@veskvpn.test"
                                         << "whatever1"
                                         << "Incorrect email or password";
    }

    void signInRefusalShowsTheBackendsTextInTheErrorBox()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/login"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kLogin)));
        // Checked before the attempt, so that seeing the box afterwards means the refusal brought
        // it up.
        QVERIFY(!window.visible(QStringLiteral("loginErrorBox")));
        window.item(QStringLiteral("loginEmailField"))->setProperty("text", email);
        window.item(QStringLiteral("loginPasswordField"))->setProperty("text", password);
        QVERIFY(window.click(QStringLiteral("loginSignInButton")));
        // Waits up to 15 s in place of the 5 s that QTRY_COMPARE allows by default, because the
        // answer has to come from the backend process.
        QTRY_COMPARE_WITH_TIMEOUT(window.text(QStringLiteral("loginErrorBoxText")), error, 15000);
        QVERIFY(window.visible(QStringLiteral("loginErrorBox")));
        // A screen reader speaks it as it appears: a notification with its
        // text comes into view with the box.
        QQuickItem *announcement = window.item(QStringLiteral("loginErrorBoxAnnouncement"));
        QVERIFY(announcement && announcement->isVisible());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(announcement);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Notification);
        QCOMPARE(accessible->text(QAccessible::Name), error);
        // The password is gone once the request is answered; the address stays.
        QCOMPARE(window.text(QStringLiteral("loginPasswordField")), QString());
        QCOMPARE(window.text(QStringLiteral("loginEmailField")), email);
        QCOMPARE(router(world)->current().path, QStringLiteral("/login"));
        // The auth state holds a value for a signed-out user as well, so the flag inside it has to
        // be looked at, not just whether there is data.
        QVERIFY(!world.read(authStateProvider).value()->is_authenticated);
    }

    void signInGoesHomeSignedIn()
    {
        ConnectionWorld world(m_backend->baseUrl());
        // Builds a stack of two, with the form on top of the welcome screen. The size of 1
        // expected at the end then shows that signing in replaced the stack: a push would leave
        // three entries, and going back would end on "/welcome".
        router(world)->go(QStringLiteral("/welcome"));
        router(world)->push(QStringLiteral("/login"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kLogin)));
        // Capitals and outer blanks are put in on purpose. Signing in must still work, and the
        // auth state must end up with the address in lower case and without blanks.
        window.item(QStringLiteral("loginEmailField"))->setProperty("text", QStringLiteral(" Demo@VeskVPN.test "));
        window.item(QStringLiteral("loginPasswordField"))->setProperty("text", QStringLiteral("demo-password"));
        QVERIFY(window.click(QStringLiteral("loginSignInButton")));
        QTRY_COMPARE_WITH_TIMEOUT(router(world)->current().path, QStringLiteral("/"), 15000);
        QCOMPARE(router(world)->stack().size(), 1);
        const auto auth = world.read(authStateProvider);
        QVERIFY(auth.hasData());
        QCOMPARE(auth.value()->email, std::optional<QString>(QStringLiteral("demo@veskvpn.test")));
    }

    // Typing, clearing, refusing and pasting, with the focus following.
    void codeBoxesFollowTheKeyboard()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(
            window.load(QString::fromLatin1(kOtp), paramsOf({{QStringLiteral("email"), QStringLiteral("a@b.io")}})));
        // Looks a box up by its index, counted from 0: box(3) is the fourth and last.
        const auto box = [&](int i) { return window.item(QStringLiteral("otpBox%1").arg(i)); };
        QTRY_VERIFY(box(0)->hasActiveFocus());
        QTest::keyClick(&window.view, Qt::Key_4);
        QTRY_VERIFY(box(1)->hasActiveFocus());
        // A letter is refused without a trace: the box stays empty and the focus does not move on.
        QTest::keyClick(&window.view, Qt::Key_A);
        QCOMPARE(box(1)->property("text").toString(), QString());
        QVERIFY(box(1)->hasActiveFocus());
        // The 7 lands in box 1 and the 2 in box 2, each moving the focus on by one, which leaves
        // it on box 3.
        typeText(&window.view, QStringLiteral("72"));
        QTRY_VERIFY(box(3)->hasActiveFocus());
        QTest::keyClick(&window.view, Qt::Key_9);
        QCOMPARE(box(3)->property("text").toString(), QStringLiteral("9"));
        // There is no box after the last one, so the focus stays where it is.
        QVERIFY(box(3)->hasActiveFocus());
        // Clearing the fourth box steps back to the third; Backspace in an
        // empty box clears the one before it.
        QTest::keyClick(&window.view, Qt::Key_Backspace);
        QTRY_VERIFY(box(2)->hasActiveFocus());
        QCOMPARE(box(3)->property("text").toString(), QString());
        // Box 3 is empty by now, so this Backspace has to reach back and remove the 2 from box 2,
        // taking the focus along.
        box(3)->forceActiveFocus();
        QTest::keyClick(&window.view, Qt::Key_Backspace);
        QTRY_VERIFY(box(2)->hasActiveFocus());
        QCOMPARE(box(2)->property("text").toString(), QString());
        // A whole code from the clipboard fills every box.
        QGuiApplication::clipboard()->setText(QStringLiteral("Your Vesk VPN code is 5 0 6 1"));
        // Pastes with the focus on the second box to show that the code is still laid out from the
        // first. Only the digits are taken from the sentence: 5, 0, 6 and 1 go to boxes 0 to 3,
        // replacing the 4 and 7 left from before.
        box(1)->forceActiveFocus();
        QTest::keyClick(&window.view, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(box(0)->property("text").toString(), QStringLiteral("5"));
        QCOMPARE(box(1)->property("text").toString(), QStringLiteral("0"));
        QCOMPARE(box(2)->property("text").toString(), QStringLiteral("6"));
        QCOMPARE(box(3)->property("text").toString(), QStringLiteral("1"));
        QVERIFY(box(3)->hasActiveFocus());
    }

    // Recovery without an address: the check says why under the field, and
    // the field takes the focus, so that a screen reader reads it there.
    void recoveryWithoutAnAddressFocusesTheField()
    {
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/account-recovery"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kRecovery)));
        QVERIFY(window.click(QStringLiteral("recoverySendButton")));
        // The wording of the error is left open. What counts is that there is one and that the
        // field's accessible description, compared below, is the same text.
        QTRY_VERIFY(!window.text(QStringLiteral("recoveryEmailError")).isEmpty());
        QQuickItem *field = window.item(QStringLiteral("recoveryEmailField"));
        QVERIFY(field->hasActiveFocus());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Description), window.text(QStringLiteral("recoveryEmailError")));
        QCOMPARE(router(world)->current().path, QStringLiteral("/account-recovery"));
    }

    void incompleteCodeAndMissingAddressSendNothing()
    {
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/otp-verification"));
        ScreenWindow window(world.container);
        // Loaded without params, so the screen has no address to verify or resend to.
        QVERIFY(window.load(QString::fromLatin1(kOtp)));
        QTRY_VERIFY(window.item(QStringLiteral("otpBox0"))->hasActiveFocus());
        // Fills three of the four boxes. Both the code and the address are lacking at the next
        // press, and the message about the code must win: the code is checked first.
        typeText(&window.view, QStringLiteral("123"));
        QVERIFY(window.click(QStringLiteral("otpVerifyButton")));
        QTRY_COMPARE(lastMessage(world), QStringLiteral("Please enter the complete code"));
        // Pressing the button was a click elsewhere, so the last box is clicked before typing to
        // make sure the digit lands there.
        QVERIFY(window.click(QStringLiteral("otpBox3")));
        typeText(&window.view, QStringLiteral("4"));
        // With the code complete, the check goes one step further and stops at the missing
        // address.
        QVERIFY(window.click(QStringLiteral("otpVerifyButton")));
        QTRY_COMPARE(lastMessage(world), QStringLiteral("Email or phone is missing"));
        QVERIFY(!window.item(QStringLiteral("otpVerifyButton"))->property("busy").toBool());
        // Resending is inert for 30 s; then it has no address either.
        QVERIFY(!window.item(QStringLiteral("otpResendLink"))->isEnabled());
        QCOMPARE(window.text(QStringLiteral("otpCountdownText")), QStringLiteral("Resend OTP in 30sec"));
        // At 29 of 30 seconds the link must still be inert with 1 second showing. The second after
        // that enables it and hides the countdown, so there is no stage showing 0.
        world.clock->advance(29s);
        QCOMPARE(window.text(QStringLiteral("otpCountdownText")), QStringLiteral("Resend OTP in 1sec"));
        QVERIFY(!window.item(QStringLiteral("otpResendLink"))->isEnabled());
        world.clock->advance(1s);
        QTRY_VERIFY(window.item(QStringLiteral("otpResendLink"))->isEnabled());
        QVERIFY(!window.visible(QStringLiteral("otpCountdownText")));
        QVERIFY(window.click(QStringLiteral("otpResendLink")));
        // The third message in this world: incomplete code, missing address, and now missing
        // address again. The text equals the one before, so only the id can show that pressing the
        // link did something.
        QTRY_COMPARE(world.read(transientMessageProvider).id, quint64(3));
        QCOMPARE(lastMessage(world), QStringLiteral("Email or phone is missing"));
        QCOMPARE(router(world)->current().path, QStringLiteral("/otp-verification"));
    }

    // The code screen names the sign-up it was opened for in its verify and
    // its resend: only that sign-up's code confirms it.
    void theCodeScreenNamesItsSignUp()
    {
        ScriptedBackend backend;
        // A refused code leaves the screen open, so the same window can go on to test the resend.
        backend.on("POST /api/auth/verify-otp", 400, R"({"message":"Invalid or expired verification code"})");
        backend.on("POST /api/auth/resend-otp", 200, R"({"success":true,"message":"Verification code sent"})");
        ConnectionWorld world(backend.baseUrl());
        router(world)->go(QStringLiteral("/otp-verification"));
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kOtp),
            paramsOf({{QStringLiteral("email"), QStringLiteral("ada@x.io")},
                {QStringLiteral("channel"), QStringLiteral("email")},
                {QStringLiteral("registrationId"), QStringLiteral("reg-7")}})));
        QTRY_VERIFY(window.item(QStringLiteral("otpBox0"))->hasActiveFocus());
        typeText(&window.view, QStringLiteral("1234"));
        QVERIFY(window.click(QStringLiteral("otpVerifyButton")));
        QTRY_VERIFY(!backend.requests.isEmpty());
        QTRY_COMPARE(lastMessage(world), QStringLiteral("Invalid or expired verification code"));
        QCOMPARE(backend.last().path, QStringLiteral("/api/auth/verify-otp"));
        // Compared as a whole object, so any further field fails the test. The "channel" given to
        // the screen, for one, must not be sent.
        QCOMPARE(backend.last().json(),
            (QJsonObject {{QStringLiteral("code"), QStringLiteral("1234")},
                {QStringLiteral("email"), QStringLiteral("ada@x.io")},
                {QStringLiteral("registration_id"), QStringLiteral("reg-7")}}));
        world.clock->advance(30s);
        QTRY_VERIFY(window.item(QStringLiteral("otpResendLink"))->isEnabled());
        QVERIFY(window.click(QStringLiteral("otpResendLink")));
        // Until the resend arrives, last() is still the verify request. Waiting on the path keeps
        // the checks below from reading the wrong body.
        QTRY_COMPARE(backend.last().path, QStringLiteral("/api/auth/resend-otp"));
        QCOMPARE(backend.last().json().value(QStringLiteral("registration_id")).toString(), QStringLiteral("reg-7"));
        QCOMPARE(backend.last().json().value(QStringLiteral("email")).toString(), QStringLiteral("ada@x.io"));
    }

    void theCountdownEndsWithTheScreen()
    {
        ConnectionWorld world(m_backend->baseUrl());
        // Taken as a baseline because the world may have timers of its own. The counts below are
        // relative to it.
        const int before = world.clock->pendingTimers();
        {
            // The inner block destroys the window while the world and its clock live on. The
            // screen's one timer must go with it, or it would keep firing for a screen that no
            // longer exists.
            ScreenWindow window(world.container);
            QVERIFY(window.load(QString::fromLatin1(kRecoveryOtp)));
            QCOMPARE(world.clock->pendingTimers(), before + 1);
        }
        QCOMPARE(world.clock->pendingTimers(), before);
    }

    void recoveryCodeVerifiesOnTheFourthDigitOnce()
    {
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/recovery-otp"));
        ScreenWindow window(world.container);
        // The params give a phone and a channel in place of an email, and the subtitle must name
        // that channel.
        QVERIFY(window.load(QString::fromLatin1(kRecoveryOtp),
            paramsOf({{QStringLiteral("phone"), QStringLiteral("+254700000001")},
                {QStringLiteral("channel"), QStringLiteral("whatsapp")}})));
        QCOMPARE(window.text(QStringLiteral("recoveryOtpSubtitle")),
            QStringLiteral("Enter the 4-digit code sent to your WhatsApp"));
        QCOMPARE(window.text(QStringLiteral("recoveryOtpAddress")), QStringLiteral("+254700000001"));
        QCOMPARE(window.text(QStringLiteral("recoveryOtpResendLink")), QStringLiteral("Resend in 60s"));
        QTRY_VERIFY(window.item(QStringLiteral("recoveryOtpBox0"))->hasActiveFocus());
        typeText(&window.view, QStringLiteral("123"));
        QVERIFY(window.click(QStringLiteral("recoveryOtpVerifyButton")));
        QTRY_COMPARE(lastMessage(world), QStringLiteral("Please enter the 4-digit code"));
        // Remembers the message about the incomplete code, so that the messages after it can be
        // counted.
        const quint64 shown = world.read(transientMessageProvider).id;
        // The fourth digit alone must start the request; the button is not pressed in between. The
        // sign-up code screen differs: in incompleteCodeAndMissingAddressSendNothing, the count of
        // three messages leaves no room for a submit on the last digit.
        window.item(QStringLiteral("recoveryOtpBox3"))->forceActiveFocus();
        QTest::keyClick(&window.view, Qt::Key_4);
        QTRY_VERIFY(window.item(QStringLiteral("recoveryOtpVerifyButton"))->property("busy").toBool());
        // A press while the request is out sends nothing more.
        QVERIFY(window.click(QStringLiteral("recoveryOtpVerifyButton")));
        // One answer gives one message, so the id must be exactly one higher. The later pause of
        // 300 ms followed by the same comparison would catch a second answer, had the extra press
        // sent a request.
        QTRY_COMPARE_WITH_TIMEOUT(world.read(transientMessageProvider).id, shown + 1, 15000);
        QVERIFY(!lastMessage(world).isEmpty());
        QVERIFY(!window.item(QStringLiteral("recoveryOtpVerifyButton"))->property("busy").toBool());
        QTest::qWait(300);
        QCOMPARE(world.read(transientMessageProvider).id, shown + 1);
        // The wait: 60 s, then one more tick.
        world.clock->advance(60s);
        // After the full 60 s the label reads 0 and the link is still inert; only the 61st second
        // turns it into "Resend Code". The sign-up code screen, by contrast, enables its link
        // right at 30 s.
        QCOMPARE(window.text(QStringLiteral("recoveryOtpResendLink")), QStringLiteral("Resend in 0s"));
        QVERIFY(!window.item(QStringLiteral("recoveryOtpResendLink"))->isEnabled());
        world.clock->advance(1s);
        QCOMPARE(window.text(QStringLiteral("recoveryOtpResendLink")), QStringLiteral("Resend Code"));
        QVERIFY(window.item(QStringLiteral("recoveryOtpResendLink"))->isEnabled());
    }

    void successScreensShowWhatTheyAreGiven_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("card");
        QTest::addColumn<bool>("cardShown");
        const QVariantMap token {{QStringLiteral("accessToken"), QStringLiteral("VESK-AB12-CD34")}};
        QTest::newRow("verified with a token") << kVerified << token << "verificationTokenCard" << true;
        QTest::newRow("verified without a token") << kVerified << QVariantMap() << "verificationTokenCard" << false;
        QTest::newRow("recovered with a token") << kRecovered << token << "recoveryTokenCard" << true;
        QTest::newRow("recovered without a token") << kRecovered << QVariantMap() << "recoveryTokenCard" << false;
    }

    void successScreensShowWhatTheyAreGiven()
    {
        QFETCH(QString, screen);
        QFETCH(QVariantMap, params);
        QFETCH(QString, card);
        QFETCH(bool, cardShown);
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(screen, paramsOf(params)));
        QCOMPARE(window.visible(card), cardShown);
        // Without a token there is no card to read or press, so the row ends here.
        if (!cardShown)
            return;
        // The names of the card's parts are built from the card's own name: "recoveryTokenCard"
        // gives "recoveryTokenCardToken" and "recoveryTokenCardCopyButton". Renaming a card
        // therefore affects its parts too.
        QCOMPARE(window.text(card + QStringLiteral("Token")), QStringLiteral("VESK-AB12-CD34"));
        QVERIFY(window.click(card + QStringLiteral("CopyButton")));
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("VESK-AB12-CD34"));
        const TransientMessage message = world.read(transientMessageProvider);
        QCOMPARE(message.text, QStringLiteral("Token copied to clipboard"));
        QCOMPARE(message.durationMs, 2000);
    }

    void recoveredDetailsAndTheWayToTheTokenScreen_data()
    {
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QVariantMap>("tokenParams");
        // The token changes its key on the way: it comes in as "accessToken" and is handed on as
        // "token". Name, email and phone are shown but not passed on.
        QTest::newRow("everything") << QVariantMap {{"accessToken", "VESK-AB12-CD34"}, {"name", "Ada"},
            {"email", "ada@x.io"}, {"phone", "+1 555"}}
                                    << QStringList {"Name: Ada", "Email: ada@x.io", "Phone: +1 555"}
                                    << QVariantMap {{"token", "VESK-AB12-CD34"}};
        // With no token the params must be empty, not hold a "token" with an empty value, since
        // the two maps would not compare equal.
        QTest::newRow("nothing: heading only, empty token field")
            << QVariantMap() << QStringList {"", "", ""} << QVariantMap();
    }

    // The token screen is someone else's: what matters here is the route and
    // the data it is handed.
    void recoveredDetailsAndTheWayToTheTokenScreen()
    {
        QFETCH(QVariantMap, params);
        QFETCH(QStringList, lines);
        QFETCH(QVariantMap, tokenParams);
        ConnectionWorld world(m_backend->baseUrl());
        router(world)->go(QStringLiteral("/recovery-success"), params);
        ScreenWindow window(world.container);
        QVERIFY(window.load(QString::fromLatin1(kRecovered), paramsOf(params)));
        // The card is there in both rows, even when all three lines in it are empty.
        QVERIFY(window.visible(QStringLiteral("recoveryDetailsCard")));
        QCOMPARE(QStringList({window.text(QStringLiteral("recoveryDetailName")),
                     window.text(QStringLiteral("recoveryDetailEmail")),
                     window.text(QStringLiteral("recoveryDetailPhone"))}),
            lines);
        QVERIFY(window.click(QStringLiteral("recoverySignInButton")));
        QTRY_COMPARE(router(world)->current().path, QStringLiteral("/token-access"));
        // The success screen must not remain below the token screen, so there is no way back to
        // it.
        QCOMPARE(router(world)->stack().size(), 1);
        QCOMPARE(router(world)->current().params, tokenParams);
    }
};

// Creates the application object that windows, key events and the clipboard need, then runs the
// tests. The .moc file is included below because the Q_OBJECT class is defined in this .cpp file;
// it has to come after the class.
QTEST_MAIN(TestAuthScreens)
#include "tst_auth_screens.moc"
