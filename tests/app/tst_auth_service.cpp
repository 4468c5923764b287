/*
 * Checks AuthService through its public calls: which message a failed call carries, which JSON
 * body goes out, what ends up as the stored token and how sign-out ends. The scripted tests build
 * a Fixture, set the backend's default reply, wait for a call with awaitTask and then look at the
 * result, the last request or the token. In table tests the _data slot fills the rows and Qt Test
 * runs the slot of the same name once per row. Two tests start a BackendProcess instead and read
 * the codes from its outbox, so their steps build on one another: register, verify, then sign in.
 */
#include "core/models/json_reader.h"
#include "core/services/api_client.h"
#include "core/services/auth_service.h"
#include "core/services/secure_store.h"
#include "support/await_task.h"
#include "support/backend_process.h"
#include "support/raw_http_server.h"
#include "support/scripted_backend.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

using Call = std::function<void(AuthService &)>;

// The order of the members matters, because they are initialised from top to bottom: api needs the
// backend's address and auth needs api. Destruction runs the other way, so the backend outlives
// the fixture's own references to the client that talks to it.
struct Fixture
{
    vesk::test::ScriptedBackend backend;
    std::shared_ptr<ApiClient> api
        = std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl()}, SecureStore::memoryOnly());
    AuthService auth {api};
    // Reads the token through the ApiClient and not through AuthService, so a test sees what was
    // really stored. The tests count on a new fixture having none.
    std::optional<QString> token() { return awaitTask(api->getToken()); }
};

// Turns the expected exception into a plain string for QCOMPARE. A call that succeeds gives the
// marker text, which matches no expected message, so the comparison fails readably. Only
// AuthException is caught; another type passes through and fails the test.
QString failureOf(const Call &call, AuthService &auth)
{
    try {
        call(auth);
    } catch (const AuthException &e) {
        return e.message();
    }
    return QStringLiteral("<no AuthException>");
}

} // namespace

// Lets a Call be a column of a test table, since Qt Test stores the cells by their meta type. The
// macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(Call)

class TestAuthService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row names a call, the status and body the backend answers with, and the exact message
    // the user should get. The rows fix the order of precedence between the backend's own message,
    // the text for a status and the general text of a call.
    void failureMessages_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        // Every lambda waits for its task itself, so that the exception is thrown inside
        // failureOf's try block. With an unawaited task the failure would not surface there.
        const Call login = [](AuthService &a) { awaitTask(a.login(QStringLiteral("a@b.co"), QStringLiteral("pw"))); };
        const Call reg
            = [](AuthService &a) { awaitTask(a.registerAccount(QStringLiteral("a@b.co"), QStringLiteral("pw"))); };
        const Call verify = [](AuthService &a) {
            awaitTask(a.verifyOtp(QStringLiteral("1234"), QStringLiteral("a@b.co"), std::nullopt));
        };
        const Call resend = [](AuthService &a) { awaitTask(a.resendOtp(QStringLiteral("a@b.co"), std::nullopt)); };
        const Call recover
            = [](AuthService &a) { awaitTask(a.recoverAccount(QStringLiteral("a@b.co"), std::nullopt)); };
        const Call activate = [](AuthService &a) { awaitTask(a.activateToken(QStringLiteral("VESK-1"))); };
        const Call devices = [](AuthService &a) { awaitTask(a.getDevicesByToken(QStringLiteral("VESK-1"))); };
        const Call remove = [](AuthService &a) { awaitTask(a.removeDeviceByToken(QStringLiteral("VESK-1"), 3)); };

        // A message in the body wins over the fixed text for the status: the same 401 gives
        // "Account locked" here and "Incorrect email or password" with an empty body.
        QTest::newRow("login 401 with message")
            << login << 401 << QByteArray(R"({"message":"Account locked"})") << "Account locked";
        QTest::newRow("login 401 empty") << login << 401 << QByteArray() << "Incorrect email or password";
        // An HTTP 200 is still a failure when success is false. The body's message is used if
        // there is one, as in the next row, otherwise the call's general text.
        QTest::newRow("login 200 success false")
            << login << 200 << QByteArray(R"({"success":false})") << "Sign in failed";
        QTest::newRow("login 200 success false, message")
            << login << 200 << QByteArray(R"({"success":false,"message":"Verify first"})") << "Verify first";
        // The body is not JSON and login has no fixed text for 500, so the message is put together
        // from the general text, the status and its reason phrase. The body's "oops" does not show
        // up.
        QTest::newRow("login 500 plain") << login << 500 << QByteArray("oops")
                                         << "Sign in failed: bad response (status 500): Internal Server Error";
        QTest::newRow("register 409") << reg << 409 << QByteArray()
                                      << "An account with this email already exists. Please sign in.";
        // The body has an error field but no message field, so the fixed text for 400 is used and
        // "x" is not shown.
        QTest::newRow("verify 400") << verify << 400 << QByteArray(R"({"error":"x"})")
                                    << "Invalid or expired verification code";
        // For a resend, retry_after wins over the message "slow". The fraction is cut off and not
        // rounded, so 42.9 becomes 42.
        QTest::newRow("resend 429 retry 42.9")
            << resend << 429 << QByteArray(R"({"message":"slow","retry_after":42.9})")
            << "Please wait 42 seconds before requesting another code";
        // A retry_after that is present but cannot be read as a number counts as 60 seconds.
        // Without the field, as in the "no body" row, the message names no time.
        QTest::newRow("resend 429 retry text") << resend << 429 << QByteArray(R"({"retry_after":"x"})")
                                               << "Please wait 60 seconds before requesting another code";
        QTest::newRow("resend 429 retry numeric text") << resend << 429 << QByteArray(R"({"retry_after":"15"})")
                                                       << "Please wait 15 seconds before requesting another code";
        QTest::newRow("resend 429 no body")
            << resend << 429 << QByteArray() << "Please wait before requesting another code";
        // A 200 is not enough for a resend: this message does not say the code was sent, so the
        // call fails with that very message. resendSucceedsWhenTheMessageSaysSent is the
        // counterpart.
        QTest::newRow("resend 200 without sent") << resend << 200 << QByteArray(R"({"message":"Queued"})") << "Queued";
        QTest::newRow("resend 200 no message") << resend << 200 << QByteArray(R"({})") << "Failed to resend code";
        QTest::newRow("recover 404") << recover << 404 << QByteArray() << "No account found with these details";
        QTest::newRow("activate 401") << activate << 401 << QByteArray() << "Invalid or expired token";
        QTest::newRow("activate 403") << activate << 403 << QByteArray()
                                      << "Access denied. Please check your account status.";
        QTest::newRow("activate 403 device limit")
            << activate << 403 << QByteArray(R"({"message":"Device limit reached"})") << "Device limit reached";
        // A missing success field counts as false even though an api_token came along. The token
        // must not be stored either, which failureMessages checks for every row.
        QTest::newRow("activate 200 without success")
            << activate << 200 << QByteArray(R"({"api_token":"x"})") << "Activation failed";
        QTest::newRow("devices 200 success false")
            << devices << 200 << QByteArray(R"({"success":false})") << "Failed to get devices";
        QTest::newRow("remove 200 success false")
            << remove << 200 << QByteArray(R"({"success":false})") << "Failed to remove device";
        // A JSON null counts as no message, so the outcome equals that of the empty 401 body
        // above.
        QTest::newRow("message null falls through")
            << login << 401 << QByteArray(R"({"message":null})") << "Incorrect email or password";
    }

    void failureMessages()
    {
        QFETCH(Call, call);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        Fixture f;
        // No path is scripted, so the default reply answers whichever endpoint the row's call
        // uses.
        f.backend.defaultReply = {status, body};
        QCOMPARE(failureOf(call, f.auth), message);
        QCOMPARE(f.token(), std::nullopt); // nothing stored by a failure
    }

    // The cells hold raw JSON text, quoted or not, so both numbers and numeric strings are
    // covered. The wait is held between 0 and 86400 seconds (24 * 60 * 60), also for values that
    // no integer type could take.
    void retryAfterIsKeptWithinADay_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("seconds");
        QTest::newRow("number beyond any integer") << QByteArray("1e300") << 86400;
        QTest::newRow("negative number beyond any integer") << QByteArray("-1e300") << 0;
        // QByteArray(40, '9') is a run of forty nines. Bare it is a JSON number, in quotes a JSON
        // string; both have to end at the upper limit instead of overflowing or falling back to
        // 60.
        QTest::newRow("40-digit number") << QByteArray(40, '9') << 86400;
        QTest::newRow("40-digit text") << '"' + QByteArray(40, '9') + '"' << 86400;
        QTest::newRow("negative 40-digit text") << "\"-" + QByteArray(40, '9') + '"' << 0;
        QTest::newRow("negative number") << QByteArray("-5") << 0;
        QTest::newRow("negative text") << QByteArray(R"("-5")") << 0;
        QTest::newRow("more than a day") << QByteArray("90000.5") << 86400;
        QTest::newRow("a day") << QByteArray(R"("86400")") << 86400;
        // The value decides and not the length of the text: long as it is, it means 42 and is not
        // cut to the limit.
        QTest::newRow("leading zeros") << QByteArray(R"("0000000000000000000000042")") << 42;
    }

    void retryAfterIsKeptWithinADay()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, seconds);
        Fixture f;
        // The cell is pasted in unescaped, so the "negative text" row gives {"retry_after":"-5"},
        // which must lead to "Please wait 0 seconds".
        f.backend.defaultReply = {429, R"({"retry_after":)" + retryAfter + '}'};
        const Call resend = [](AuthService &a) { awaitTask(a.resendOtp(QStringLiteral("a@b.co"), std::nullopt)); };
        QCOMPARE(failureOf(resend, f.auth),
            QStringLiteral("Please wait %1 seconds before requesting another code").arg(seconds));
    }

    void resendSucceedsWhenTheMessageSaysSent()
    {
        Fixture f;
        // There is no success field; the word "sent" in the message is enough, in any letter case.
        f.backend.defaultReply = {200, R"({"message":"Code SENT to your inbox"})"};
        // Only the phone is given, so no email field may appear in the body. The outer spaces are
        // trimmed while the inner one stays.
        awaitTask(f.auth.resendOtp(std::nullopt, QStringLiteral(" +254 700 ")));
        QCOMPARE(f.backend.last().json(),
            (QJsonObject {{QStringLiteral("type"), QStringLiteral("registration")},
                {QStringLiteral("phone"), QStringLiteral("+254 700")}}));
    }

    void whatIsSent()
    {
        Fixture f;
        // The entitlement is null, and the result must then report the plan "free" instead of
        // failing.
        f.backend.defaultReply = {200, R"({"success":true,"bearer_token":"b","user":{"id":1},"entitlement":null})"};
        // The address is trimmed and put in lower case, but the password goes out exactly as
        // typed, because spaces and capitals may belong to it.
        const LoginResult login
            = awaitTask(f.auth.login(QStringLiteral("  Mixed@Example.COM "), QStringLiteral(" pass ")));
        QCOMPARE(f.backend.last().json(),
            (QJsonObject {{QStringLiteral("email"), QStringLiteral("mixed@example.com")},
                {QStringLiteral("password"), QStringLiteral(" pass ")}}));
        QCOMPARE(login.entitlement.plan, QStringLiteral("free"));
        QCOMPARE(f.token(), std::optional<QString>(QStringLiteral("b")));

        f.backend.defaultReply
            = {200, R"({"success":true,"api_token":"a","user":{"id":1,"plan":"free","max_devices":1}})"};
        // The access token is trimmed and put in upper case. Device details that were not given
        // are sent as JSON null, unlike the optional fields elsewhere, which are left out.
        awaitTask(f.auth.activateToken(QStringLiteral("  vesk-ab12-cd34-ef56 ")));
        QCOMPARE(f.backend.last().json(),
            (QJsonObject {{QStringLiteral("token"), QStringLiteral("VESK-AB12-CD34-EF56")},
                {QStringLiteral("device_name"), QJsonValue::Null}, {QStringLiteral("device_type"), QJsonValue::Null}}));
        QCOMPARE(
            f.backend.last().headers.value("authorization"), QByteArray("Bearer b")); // an earlier token goes along

        f.backend.defaultReply = {200, R"({"channel":"email"})"};
        // QString() makes an optional that holds an empty string, which is not the same as
        // std::nullopt. Such a value is left out too; with both empty, the request still goes out
        // with an empty object.
        awaitTask(f.auth.recoverAccount(QString(), QStringLiteral("0700")));
        QCOMPARE(f.backend.last().json(), (QJsonObject {{QStringLiteral("phone"), QStringLiteral("0700")}}));
        awaitTask(f.auth.recoverAccount(QString(), QString()));
        QCOMPARE(f.backend.last().json(), QJsonObject {});

        f.backend.defaultReply = {200, R"({"success":true,"data":[],"max_devices":3,"current_devices":0})"};
        awaitTask(f.auth.getDevicesByToken(QStringLiteral("vesk-x ")));
        QCOMPARE(f.backend.last().json().value(QStringLiteral("token")).toString(), QStringLiteral("VESK-X"));
    }

    // The sign-up's id from the register answer goes with its verify and
    // resend; without one nothing is named.
    void theSignUpIsNamedInVerifyAndResend()
    {
        Fixture f;
        // Registration takes a 201 as success, and a field the client does not know, here with an
        // array in it, must not disturb the reading of the others.
        f.backend.defaultReply = {201,
            R"({"success":true,"email":"a@b.co","verified":false,"channel":"email",)"
            R"("registration_id":"reg-123","message":"sent","unknown_extra":[1]})"};
        const RegisterResult registered
            = awaitTask(f.auth.registerAccount(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        QCOMPARE(registered.registration_id, std::optional<QString>(QStringLiteral("reg-123")));

        f.backend.defaultReply = {200,
            R"({"success":true,"bearer_token":"b","access_token":"VESK-1",)"
            R"("user":{"id":1,"name":"a","email":"a@b.co"}})"};
        awaitTask(f.auth.verifyOtp(
            QStringLiteral(" 1234 "), QStringLiteral("a@b.co"), std::nullopt, registered.registration_id));
        // The whole object is compared, so an extra field, such as a null phone, would fail the
        // test as well as a missing one. The code has lost its outer spaces.
        QCOMPARE(f.backend.last().json(),
            (QJsonObject {{QStringLiteral("code"), QStringLiteral("1234")},
                {QStringLiteral("email"), QStringLiteral("a@b.co")},
                {QStringLiteral("registration_id"), QStringLiteral("reg-123")}}));

        f.backend.defaultReply = {200, R"({"success":true,"message":"Verification code sent"})"};
        awaitTask(f.auth.resendOtp(QStringLiteral("a@b.co"), std::nullopt, registered.registration_id));
        QCOMPARE(f.backend.last().json(),
            (QJsonObject {{QStringLiteral("type"), QStringLiteral("registration")},
                {QStringLiteral("email"), QStringLiteral("a@b.co")},
                {QStringLiteral("registration_id"), QStringLiteral("reg-123")}}));
        // The same call without an id: the field has to be absent, not null or empty.
        awaitTask(f.auth.resendOtp(QStringLiteral("a@b.co"), std::nullopt));
        QVERIFY(!f.backend.last().json().contains(QStringLiteral("registration_id")));

        f.backend.defaultReply = {201, R"({"success":true,"email":"a@b.co","verified":false})"};
        QCOMPARE(awaitTask(f.auth.registerAccount(QStringLiteral("a@b.co"), QStringLiteral("pw"))).registration_id,
            std::optional<QString>());
    }

    // Somebody signed up with the address first, with his own password: his
    // code, though it reached the owner's mailbox, does not confirm the
    // owner's sign-up, and the owner's own code confirms the owner's password.
    void aCodeConfirmsOnlyTheSignUpItWasSentFor()
    {
        // The interval of 0 lets a second code for the same address go out at once. With the
        // default setting a resend right after signing up is told to wait, as
        // accountJourneyAgainstTheBackend shows.
        vesk::test::BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0")});
        vesk::test::JsonHttp http(backend.baseUrl());
        auto api = std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl()}, SecureStore::memoryOnly());
        AuthService auth(api);
        const QString email = QStringLiteral("taken-over@example.com");
        // The first sign-up goes to the backend directly, so that the AuthService under test only
        // ever acts for the owner. It is never confirmed, which is why the address can be
        // registered again below.
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("attacker-pass")}})
                .status,
            201);
        // This has to be read before the second sign-up, because outboxCode is asked by address
        // alone and both codes go to the same address.
        const QString attackersCode = http.outboxCode(email);

        const RegisterResult registered = awaitTask(auth.registerAccount(email, QStringLiteral("owner-password")));
        QVERIFY(registered.registration_id && !registered.registration_id->isEmpty());
        const QString ownersCode = http.outboxCode(email);
        // If the two codes were equal, the refusal checked next would prove nothing.
        QVERIFY(ownersCode != attackersCode);
        const std::optional<QString> id = registered.registration_id;
        // The first code is sent with the owner's registration id and must be refused. The refusal
        // must not use up the owner's sign-up, since the right code is accepted straight
        // afterwards.
        QCOMPARE(
            failureOf([&](AuthService &a) { awaitTask(a.verifyOtp(attackersCode, email, std::nullopt, id)); }, auth),
            QStringLiteral("Invalid or expired verification code"));
        awaitTask(auth.verifyOtp(ownersCode, email, std::nullopt, id));
        // After the confirmation only the second password counts: the first gets 401 and the
        // owner's signs in.
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("attacker-pass")}})
                .status,
            401);
        QCOMPARE(
            awaitTask(auth.login(email, QStringLiteral("owner-password"))).entitlement.plan, QStringLiteral("free"));
    }

    void registerKeepsTheTypedEmailWhenTheAnswerHasNone()
    {
        Fixture f;
        // The answer has neither an email nor a success field, yet it counts as a success. The
        // result then carries the address as typed, with its leading space and capitals.
        f.backend.defaultReply = {200, R"({"verified":true,"access_token":"VESK-1"})"};
        const RegisterResult r
            = awaitTask(f.auth.registerAccount(QStringLiteral(" Typed@Example.com"), QStringLiteral("pw")));
        QCOMPARE(r.email, QStringLiteral(" Typed@Example.com"));
        QCOMPARE(r.verified, true);
        QCOMPARE(r.access_token, std::optional<QString>(QStringLiteral("VESK-1")));
    }

    void malformedSuccessIsNotTranslated()
    {
        Fixture f;
        // Apart from the expiry the answer is complete, so "later", which is no date, is the only
        // cause of the error. It must come out as RecordFormatError and not as an AuthException
        // with a user message.
        f.backend.defaultReply = {200,
            R"({"success":true,"api_token":"a","user":{"id":1,"plan":"p","max_devices":1,"plan_expires_at":"later"}})"};
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, awaitTask(f.auth.activateToken(QStringLiteral("VESK-1"))));
        // A JSON array where an object is expected fails one step earlier, with
        // ResponseFormatError.
        f.backend.defaultReply = {200, R"([1])"};
        QVERIFY_THROWS_EXCEPTION(
            ResponseFormatError, awaitTask(f.auth.login(QStringLiteral("a@b.co"), QStringLiteral("p"))));
    }

    // Only a JSON true gives true. An absent field, a server error and the text "yes" all give
    // false.
    void unclaimedPremiumNeverFails_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("true") << 200 << QByteArray(R"({"unclaimed_premium":true})") << true;
        QTest::newRow("absent") << 200 << QByteArray(R"({})") << false;
        QTest::newRow("500") << 500 << QByteArray() << false;
        QTest::newRow("wrong type") << 200 << QByteArray(R"({"unclaimed_premium":"yes"})") << false;
    }

    void unclaimedPremiumNeverFails()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        Fixture f;
        f.backend.defaultReply = {status, body};
        // awaitTask would pass an exception on, so this line also checks that none leaves the
        // call, whatever the answer.
        QCOMPARE(awaitTask(f.auth.fetchUnclaimedPremium()), expected);
    }

    void signedInMeansANonEmptyToken()
    {
        Fixture f;
        QCOMPARE(awaitTask(f.auth.isAuthenticated()), false);
        // An empty token is stored here, which must count as signed out just like no token.
        awaitTask(f.api->setToken(QString()));
        QCOMPARE(awaitTask(f.auth.isAuthenticated()), false);
        QVERIFY(f.backend.requests.isEmpty()); // none of this asks the backend
        awaitTask(f.api->setToken(QStringLiteral("t")));
        QCOMPARE(awaitTask(f.auth.isAuthenticated()), true);
        awaitTask(f.auth.logout());
        QCOMPARE(awaitTask(f.auth.isAuthenticated()), false);
        // Signing out asks the backend to revoke the token it forgets.
        QCOMPARE(f.backend.requests.size(), 1);
        QCOMPARE(f.backend.last().method, QByteArray("POST"));
        QCOMPARE(f.backend.last().path, QStringLiteral("/api/auth/logout"));
        QCOMPARE(f.backend.last().headers.value("authorization"), QByteArray("Bearer t"));
        // Without a token there is nothing to revoke.
        awaitTask(f.auth.logout());
        QCOMPARE(f.backend.requests.size(), 1);
    }

    // Signing out works whatever the backend does: gone, failing, or silent
    // (then it waits a moment, not the request's 30 s).
    void signingOutNeverDependsOnTheBackend_data()
    {
        // The test compares these names as text. "silent" has no comparison of its own and is what
        // remains when the other two do not match, so a new row needs its own branch.
        QTest::addColumn<QString>("backend");
        QTest::newRow("refused") << "refused";
        QTest::newRow("answers 500") << "500";
        QTest::newRow("never answers") << "silent";
    }

    void signingOutNeverDependsOnTheBackend()
    {
        QFETCH(QString, backend);
        vesk::test::ScriptedBackend failing;
        failing.defaultReply = {500, QByteArray("oops")};
        // The handler does nothing with the socket, so a request gets through but never gets an
        // answer.
        vesk::test::RawHttpServer silent([](QTcpSocket *) {});
        QString base = backend == QLatin1String("500") ? failing.baseUrl() : silent.baseUrl(QStringLiteral("/api"));
        if (backend == QLatin1String("refused")) {
            QTcpServer closed; // a port nobody listens on once it is closed
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            // The port was picked by the system because 0 was asked for. It has to be read before
            // close(), since a server that is not listening reports port 0.
            base = QStringLiteral("http://127.0.0.1:%1/api").arg(closed.serverPort());
            closed.close();
        }
        auto api = std::make_shared<ApiClient>(ApiClientOptions {base}, SecureStore::memoryOnly());
        AuthService auth(api);
        awaitTask(api->setToken(QStringLiteral("t")));
        QElapsedTimer timer;
        timer.start();
        awaitTask(auth.logout());
        // The 10 s limit leaves room for the short wait on a slow machine and still lies well
        // below the request's 30 s. On failure the elapsed milliseconds are printed.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(awaitTask(auth.isAuthenticated()), false);
        QCOMPARE(awaitTask(api->getToken()), std::optional<QString>());
    }

    // The whole account journey against the reference backend.
    void accountJourneyAgainstTheBackend()
    {
        vesk::test::BackendProcess backend;
        vesk::test::JsonHttp http(backend.baseUrl());
        auto api = std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl()}, SecureStore::memoryOnly());
        AuthService auth(api);
        const QString email = QStringLiteral("journey@example.com");

        // The address is typed with capitals and spaces; the answer must give the trimmed
        // lower-case form, which the later steps use.
        const RegisterResult registered
            = awaitTask(auth.registerAccount(QStringLiteral(" Journey@Example.com "), QStringLiteral("long-password")));
        QCOMPARE(registered.email, email);
        QCOMPARE(registered.verified, false);
        // Only the first 12 characters, "Please wait " with its last space, are compared, because
        // the number of seconds depends on how fast the test runs.
        QCOMPARE(
            failureOf(
                [](AuthService &a) { awaitTask(a.resendOtp(QStringLiteral("journey@example.com"), std::nullopt)); },
                auth)
                .left(12),
            QStringLiteral("Please wait "));

        // No registration id is passed: the code and the address are enough here. A successful
        // verification also signs the user in, as the next checks show.
        const VerifyOtpResult verified = awaitTask(auth.verifyOtp(http.outboxCode(email), email, std::nullopt));
        QVERIFY(verified.access_token.startsWith(QStringLiteral("VESK-")));
        QVERIFY(awaitTask(auth.isAuthenticated()));
        const User user = awaitTask(auth.getCurrentUser());
        QCOMPARE(user.email, std::optional<QString>(email));

        // The token is copied before logout, which forgets it. Asking the backend directly with
        // the copy gives 200 before and 401 after, so the token was revoked there and not merely
        // dropped by the client.
        const QString revoked = awaitTask(api->getToken()).value_or(QString());
        QCOMPARE(http.get(QStringLiteral("/user"), revoked).status, 200);
        awaitTask(auth.logout());
        QCOMPARE(http.get(QStringLiteral("/user"), revoked).status, 401);
        QCOMPARE(failureOf(
                     [](AuthService &a) {
                         awaitTask(a.login(QStringLiteral("journey@example.com"), QStringLiteral("wrong-password")));
                     },
                     auth),
            QStringLiteral("Incorrect email or password"));
        const LoginResult login = awaitTask(auth.login(email, QStringLiteral("long-password")));
        QCOMPARE(login.entitlement.plan, QStringLiteral("free"));

        // The token is passed in lower case on purpose; it only matches because activateToken puts
        // it in upper case.
        const AuthResult activated = awaitTask(auth.activateToken(verified.access_token.toLower()));
        QCOMPARE(activated.plan, QStringLiteral("free"));
        const DevicesResult devices = awaitTask(auth.getDevicesByToken(verified.access_token));
        QCOMPARE(devices.max_devices, 1);

        const RecoveryResult recovery = awaitTask(auth.recoverAccount(email, std::nullopt));
        QCOMPARE(recovery.channel, QStringLiteral("email"));
        // The recovery has sent a new code to the same address, so the outbox must be read after
        // recoverAccount. Recovering gives back the access token from the sign-up, not a new one.
        const RecoveryVerifyResult recovered
            = awaitTask(auth.verifyRecoveryOtp(http.outboxCode(email), email, std::nullopt));
        QCOMPARE(recovered.access_token, verified.access_token);
        QCOMPARE(awaitTask(auth.fetchUnclaimedPremium()), false);
    }
};

// The tests need an event loop but no window, so a main without GUI is enough. The .moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
