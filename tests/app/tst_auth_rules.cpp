/*
 * Qt Test cases, mostly driven by tables, that call the account rules directly and compare what
 * comes back. A slot whose name ends in _data streams in the rows, and the slot of the same name
 * without the suffix runs once for each row, fetching the columns by name. The code boxes are
 * checked twice: as functions that take a CodeEntry::State and return the next one, and through a
 * live CodeEntry object with its signal. The countdown cases run on a FakeClock, where time passes
 * when a test advances it. The class has no fields, so no case depends on another.
 */
#include "features/auth/auth_form_rules.h"
#include "features/auth/code_entry.h"
#include "features/auth/otp_verification_controller.h"
#include "features/auth/recovery_otp_controller.h"
#include "features/auth/resend_countdown.h"
#include "support/fake_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

// The account screens' rules without a window: the form checks, the code
// boxes' input rules, the resend countdowns on a driven clock and the texts
// they show.
using namespace vesk;
using namespace std::chrono_literals;

using Rule = std::function<QString(const QString &)>;
// QTest keeps each cell of a data table as a value of a registered meta type. Without this line
// addColumn<Rule> and QFETCH(Rule, rule) could not carry a std::function.
Q_DECLARE_METATYPE(Rule)

namespace {

// Spells a row of boxes as text: "12__" becomes {"1", "2", "", ""}. The result has kLength entries
// whatever the input, so a shorter text leaves the rest empty and characters past the last box are
// dropped.
QStringList boxes(const QString &digits)
{
    QStringList list(CodeEntry::kLength, QString());
    // Both limits matter: the first protects the read from digits, the second the write into list.
    for (int i = 0; i < digits.size() && i < CodeEntry::kLength; ++i)
        list[i] = digits[i] == u'_' ? QString() : QString(digits[i]);
    return list;
}

} // namespace

// QTest finds the private slots by name through the meta object, so a case and its _data slot must
// keep matching names; renaming just one of them leaves the case without its rows.
class TestAuthRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldChecks_data()
    {
        QTest::addColumn<Rule>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("error");
        // The static functions are put in Rule variables first because a streamed cell must have
        // exactly the column's type; a bare function name would arrive as a function pointer.
        const Rule signUpEmail = AuthFormRules::signUpEmailError;
        const Rule signUpPassword = AuthFormRules::signUpPasswordError;
        const Rule signInEmail = AuthFormRules::signInEmailError;
        const Rule signInPassword = AuthFormRules::signInPasswordError;
        const Rule recoveryEmail = AuthFormRules::recoveryEmailError;
        const QString enter = QStringLiteral("Please enter your email");
        const QString valid = QStringLiteral("Please enter a valid email");

        QTest::newRow("sign-up e-mail empty") << signUpEmail << QString() << enter;
        QTest::newRow("sign-up e-mail blanks: not trimmed, so not valid") << signUpEmail << "   " << valid;
        QTest::newRow("sign-up e-mail without @") << signUpEmail << "ada.example.com" << valid;
        QTest::newRow("sign-up e-mail with @") << signUpEmail << "ada@example.com" << QString();
        QTest::newRow("sign-up password empty") << signUpPassword << QString() << "Please create a password";
        QTest::newRow("sign-up password of 5") << signUpPassword << "12345"
                                               << "Password must be at least 6 characters";
        QTest::newRow("sign-up password of 6") << signUpPassword << "123456" << QString();
        // Six blanks pass, which shows that the length is taken from the text as typed, with no
        // trimming.
        QTest::newRow("sign-up password of blanks counts") << signUpPassword << "      " << QString();
        // Five symbols outside the basic plane are ten UTF-16 units.
        QTest::newRow("sign-up password of 5 emoji")
            << signUpPassword
            << QString::fromUtf8("\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91"
                                 "\xF0\x9F\x94\x91")
            << "Password must be at least 6 characters";
        QTest::newRow("sign-in e-mail empty") << signInEmail << QString() << enter;
        QTest::newRow("sign-in e-mail blanks: trimmed, so empty") << signInEmail << " \t " << enter;
        QTest::newRow("sign-in e-mail without @") << signInEmail << "ada" << valid;
        QTest::newRow("sign-in e-mail with blanks around") << signInEmail << " ada@example.com " << QString();
        QTest::newRow("sign-in password empty") << signInPassword << QString() << "Please enter your password";
        QTest::newRow("sign-in password of 1") << signInPassword << "x" << QString();
        QTest::newRow("recovery e-mail empty") << recoveryEmail << QString() << enter;
        QTest::newRow("recovery e-mail without @") << recoveryEmail << "ada" << valid;
        QTest::newRow("recovery e-mail with @") << recoveryEmail << "ada@x.io" << QString();
    }

    void fieldChecks()
    {
        QFETCH(Rule, rule);
        QFETCH(QString, input);
        QFETCH(QString, error);
        QCOMPARE(rule(input), error);
    }

    // Boxes written as four characters, "_" for an empty box.
    void codeBoxInput_data()
    {
        // The columns before and focusBefore give the starting state; action, index and text the
        // call; after and focus the state expected from it.
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("focusBefore");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("focus");

        QTest::newRow("a digit moves on") << "____" << 0 << "type" << 0 << "7"
                                          << "7___" << 1;
        QTest::newRow("a digit in the third box moves to the fourth") << "12__" << 2 << "type" << 2 << "3"
                                                                      << "123_" << 3;
        QTest::newRow("the fourth box keeps the focus") << "123_" << 3 << "type" << 3 << "4"
                                                        << "1234" << 3;
        QTest::newRow("a letter is refused, focus stays") << "1___" << 1 << "type" << 1 << "a"
                                                          << "1___" << 1;
        QTest::newRow("a sign is refused") << "____" << 0 << "type" << 0 << "-"
                                           << "____" << 0;
        // The text is one character that Unicode counts as a digit, so the rule has to test for 0
        // to 9 and not for digits in general.
        QTest::newRow("a non-ASCII digit is refused")
            << "____" << 0 << "type" << 0 << QString::fromUtf8("\xD9\xA3") << "____" << 0;
        QTest::newRow("clearing the second box moves to the first") << "12__" << 1 << "type" << 1 << ""
                                                                    << "1___" << 0;
        QTest::newRow("clearing the first box stays") << "1___" << 0 << "type" << 0 << ""
                                                      << "____" << 0;
        // The text is everything the field holds after the key press: box 1 had 5, the user typed
        // 8, and the field says 58. The digit that was not there before wins, so the box becomes 8
        // and the focus goes to box 2.
        QTest::newRow("typed after the digit of a full box: the new one") << "15__" << 1 << "type" << 1 << "58"
                                                                          << "18__" << 2;
        // With the cursor before the old digit the same key press gives 85. Taking simply the last
        // character would keep the 5, so the old digit has to be compared.
        QTest::newRow("typed before the digit of a full box: the new one") << "15__" << 1 << "type" << 1 << "85"
                                                                           << "18__" << 2;
        // Both characters equal the old digit, so nothing new can be picked out; it still counts
        // as typing, and the focus moves on.
        QTest::newRow("the same digit again") << "15__" << 1 << "type" << 1 << "55"
                                              << "15__" << 2;
        QTest::newRow("a letter after a digit keeps the digit") << "15__" << 1 << "type" << 1 << "5x"
                                                                << "15__" << 2;
        // Four digits are a whole code and go in from box 0, although the paste was aimed at box
        // 2.
        QTest::newRow("a whole code pasted in the third box fills all") << "____" << 2 << "paste" << 2 << "4821"
                                                                        << "4821" << 3;
        QTest::newRow("a code inside a sentence") << "____" << 0 << "paste" << 0 << "Your code: 48 21."
                                                  << "4821" << 3;
        QTest::newRow("a longer run: the first four") << "9___" << 1 << "paste" << 1 << "123456"
                                                      << "1234" << 3;
        // Fewer than four digits start at the given box instead: 1 goes to box 1, 2 to box 2, the
        // 9 stays, and the focus lands on the box after the last one filled.
        QTest::newRow("two digits fill from the box") << "9___" << 1 << "paste" << 1 << "12"
                                                      << "912_" << 3;
        QTest::newRow("a paste without digits changes nothing") << "9___" << 1 << "paste" << 1 << "abc"
                                                                << "9___" << 1;
        QTest::newRow("a run typed at once fills on") << "____" << 1 << "type" << 1 << "567"
                                                      << "_567" << 3;
        QTest::newRow("backspace in an empty box clears the previous") << "12__" << 2 << "backspace" << 2 << ""
                                                                       << "1___" << 1;
        QTest::newRow("backspace in the first box does nothing") << "____" << 0 << "backspace" << 0 << ""
                                                                 << "____" << 0;
        QTest::newRow("an index out of range is ignored") << "12__" << 1 << "type" << 7 << "3"
                                                          << "12__" << 1;
    }

    void codeBoxInput()
    {
        QFETCH(QString, before);
        QFETCH(int, focusBefore);
        QFETCH(QString, action);
        QFETCH(int, index);
        QFETCH(QString, text);
        QFETCH(QString, after);
        QFETCH(int, focus);
        const CodeEntry::State start {boxes(before), focusBefore};
        const CodeEntry::State result = action == QLatin1String("paste") ? CodeEntry::pasted(start, index, text)
            : action == QLatin1String("backspace")                       ? CodeEntry::backspaceInEmpty(start, index)
                                                                         : CodeEntry::typed(start, index, text);
        QCOMPARE(result.digits, boxes(after));
        QCOMPARE(result.focus, focus);
    }

    // The object QML binds to: "completed" once, when the last box fills.
    void codeEntryCompletesOnce()
    {
        CodeEntry entry;
        QSignalSpy completed(&entry, &CodeEntry::completed);
        entry.edit(0, QStringLiteral("1"));
        entry.edit(1, QStringLiteral("2"));
        entry.edit(2, QStringLiteral("3"));
        QVERIFY(!entry.complete());
        QCOMPARE(completed.count(), 0);
        entry.edit(3, QStringLiteral("4"));
        QCOMPARE(entry.code(), QStringLiteral("1234"));
        QCOMPARE(completed.count(), 1);
        // Replacing a digit of a full code is no new completion.
        entry.edit(3, QStringLiteral("45"));
        QCOMPARE(entry.code(), QStringLiteral("1235"));
        QCOMPARE(completed.count(), 1);
        // Emptying a box makes the code incomplete again, so the paste that follows crosses from
        // incomplete to complete and is counted as the second completion.
        entry.edit(3, QString());
        entry.pasteText(0, QStringLiteral("9876"));
        QCOMPARE(entry.code(), QStringLiteral("9876"));
        QCOMPARE(completed.count(), 2);
    }

    // Where a code row takes the focus when its screen opens or comes back.
    void codeEntryFirstEmptyBox_data()
    {
        QTest::addColumn<QString>("paste");
        QTest::addColumn<int>("expected");
        QTest::newRow("all empty") << QString() << 0;
        QTest::newRow("a gap after the first") << QStringLiteral("1") << 1;
        QTest::newRow("one box left") << QStringLiteral("123") << 3;
        // With no empty box left the answer is the last index, 3, and not -1 or 4, so it still
        // names a box that can take the focus.
        QTest::newRow("full: the last box") << QStringLiteral("1234") << 3;
    }

    void codeEntryFirstEmptyBox()
    {
        QFETCH(QString, paste);
        QFETCH(int, expected);
        CodeEntry entry;
        if (!paste.isEmpty())
            entry.pasteText(0, paste);
        QCOMPARE(entry.firstEmptyBox(), expected);
    }

    // A box emptied in the middle is found before the later empty ones.
    void codeEntryFirstEmptyBoxFindsAGap()
    {
        CodeEntry entry;
        entry.pasteText(0, QStringLiteral("1234"));
        // Leaves 1_34, so a rule that counted the filled boxes would say 3 while the first gap is
        // at 1.
        entry.edit(1, QString());
        QCOMPARE(entry.firstEmptyBox(), 1);
    }

    void countdown_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<int>("elapsedSeconds");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("text");

        QTest::newRow("code screen at start") << false << 0 << 30 << false << "Resend OTP in 30sec";
        QTest::newRow("code screen after 1 s") << false << 1 << 29 << false << "Resend OTP in 29sec";
        QTest::newRow("code screen after 29 s") << false << 29 << 1 << false << "Resend OTP in 1sec";
        QTest::newRow("code screen after 30 s: allowed at 0") << false << 30 << 0 << true << "";
        QTest::newRow("code screen long after") << false << 300 << 0 << true << "";
        QTest::newRow("recovery at start") << true << 0 << 60 << false << "Resend in 60s";
        QTest::newRow("recovery after 59 s") << true << 59 << 1 << false << "Resend in 1s";
        // At 60 s the recovery count shows 0 and still refuses; the tick at 61 s allows the
        // resend. The code screen has no such moment, as it allows resending at 30 s, when its
        // count reaches 0.
        QTest::newRow("recovery at 0: one tick still to go") << true << 60 << 0 << false << "Resend in 0s";
        QTest::newRow("recovery after 61 s") << true << 61 << 0 << true << "Resend Code";
        QTest::newRow("recovery long after") << true << 600 << 0 << true << "Resend Code";
    }

    void countdown()
    {
        QFETCH(bool, recovery);
        QFETCH(int, elapsedSeconds);
        QFETCH(int, secondsLeft);
        QFETCH(bool, allowed);
        QFETCH(QString, text);
        auto clock = std::make_shared<test::FakeClock>();
        ResendCountdown countdown(
            recovery ? RecoveryOtpController::kResendWaitSeconds : OtpVerificationController::kResendWaitSeconds,
            recovery ? ResendCountdown::Release::tickAfterZero : ResendCountdown::Release::atZero);
        countdown.start(clock);
        clock->advance(std::chrono::seconds(elapsedSeconds));
        QCOMPARE(countdown.secondsLeft(), secondsLeft);
        QCOMPARE(countdown.resendAllowed(), allowed);
        // The text functions are static and get the row's values, which the two comparisons before
        // have just shown to equal the countdown's own.
        const QString shown = recovery ? RecoveryOtpController::_resendText(allowed, secondsLeft)
                                       : OtpVerificationController::_countdownText(secondsLeft);
        QCOMPARE(shown, text);
        // The timer runs while the count does, and stops on the tick after 0.
        if (!allowed)
            QVERIFY(countdown.isRunning());
        // On the code screen at exactly 30 s neither check applies: resending is allowed, yet the
        // timer still has its last tick to come. From 31 s, or 61 s on recovery, none may be left
        // on the clock.
        if (elapsedSeconds > (recovery ? 60 : 30))
            QCOMPARE(clock->pendingTimers(), 0);
    }

    void countdownRestartsFromTheTop()
    {
        auto clock = std::make_shared<test::FakeClock>();
        ResendCountdown countdown(30, ResendCountdown::Release::atZero);
        countdown.start(clock);
        clock->advance(45s);
        QVERIFY(countdown.resendAllowed());
        countdown.start(clock);
        QCOMPARE(countdown.secondsLeft(), 30);
        QVERIFY(!countdown.resendAllowed());
        // One timer, not one per start.
        QCOMPARE(clock->pendingTimers(), 1);
        clock->advance(10s);
        QCOMPARE(countdown.secondsLeft(), 20);
        countdown.stop();
        QCOMPARE(clock->pendingTimers(), 0);
        // A stopped countdown keeps its value: 30 less the 10 s that passed is 20, and another
        // minute on the clock does not change it.
        clock->advance(60s);
        QCOMPARE(countdown.secondsLeft(), 20);
    }

    void subtitles_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("otp");
        QTest::addColumn<QString>("recovery");
        const QString otpEmail = QStringLiteral("Enter the 4 digit code we've sent to your email address");
        const QString recoveryEmail = QStringLiteral("Enter the 4-digit code sent to your email");
        QTest::newRow("whatsapp") << "whatsapp"
                                  << "Enter the 4 digit code we've sent to your WhatsApp"
                                  << "Enter the 4-digit code sent to your WhatsApp";
        QTest::newRow("email") << "email" << otpEmail << recoveryEmail;
        QTest::newRow("another channel reads as e-mail") << "sms" << otpEmail << recoveryEmail;
        // The channel is matched by its exact spelling, so the other rows, an empty string
        // included, get the e-mail wording.
        QTest::newRow("WhatsApp in capitals is not whatsapp") << "WhatsApp" << otpEmail << recoveryEmail;
        QTest::newRow("none") << "" << otpEmail << recoveryEmail;
    }

    void subtitles()
    {
        QFETCH(QString, channel);
        QFETCH(QString, otp);
        QFETCH(QString, recovery);
        QCOMPARE(OtpVerificationController::_subtitle(channel), otp);
        QCOMPARE(RecoveryOtpController::_subtitle(channel), recovery);
    }
};

// Supplies main() and runs the slots. The moc output is included after it because a class with
// Q_OBJECT that is defined in a .cpp file has no header of its own for moc to handle.
QTEST_MAIN(TestAuthRules)
#include "tst_auth_rules.moc"
