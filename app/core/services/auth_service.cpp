/*
 * Carries out the account operations as coroutines over one shared ApiClient: build a JSON body,
 * await the HTTP call, then copy the checked fields of the answer into a result struct. The
 * private post() turns an ApiException into an AuthException worded by the operation's ErrorTexts
 * constant. Sign-in, activation and the device calls also run requireSuccess(), because a 2xx
 * answer can still report a failure. The bearer token inside ApiClient is the state the calls
 * share: login, registration, code verification and activation store it, and logout clears it. The
 * calls made with get() bypass post() and its wording.
 */
#include "auth_service.h"

#include "core/models/json_reader.h"
#include "core/models/ordered_json.h"
#include "core/services/api_client.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

QString email(const QString &text)
{
    return text.trimmed().toLower();
}

QString accessToken(const QString &text)
{
    return text.trimmed().toUpper();
}

// Adds e-mail and phone, each only when given (and, where asked, not empty).
void addContact(
    QJsonObject &body, const std::optional<QString> &mail, const std::optional<QString> &phone, bool skipEmpty)
{
    // With skipEmpty false, a given but empty text is still sent as an empty field. The test looks
    // at the text before trimming, so a caller that wants blank input left out has to trim it
    // first, as recoverAccount does.
    if (mail && !(skipEmpty && mail->isEmpty()))
        body.insert(QStringLiteral("email"), email(*mail));
    if (phone && !(skipEmpty && phone->isEmpty()))
        body.insert(QStringLiteral("phone"), phone->trimmed());
}

// Names the sign-up a code is for; none when the register answer had none.
void addRegistration(QJsonObject &body, const std::optional<QString> &registrationId)
{
    if (registrationId && !registrationId->isEmpty())
        body.insert(QStringLiteral("registration_id"), *registrationId);
}

// The members are fallback, status texts, prefix and the retry rule, in that order. requireSuccess
// reads the fallback; messageFor reads the rest.
const AuthService::ErrorTexts kLogin {QStringLiteral("Sign in failed"),
    {{401, QStringLiteral("Incorrect email or password")}}, QStringLiteral("Sign in failed: ")};
// No fallback here, since registerAccount never calls requireSuccess; the same holds for
// kVerifyOtp and kRecover.
const AuthService::ErrorTexts kRegister {std::nullopt,
    {{409, QStringLiteral("An account with this email already exists. Please sign in.")}},
    QStringLiteral("Registration failed: ")};
const AuthService::ErrorTexts kVerifyOtp {std::nullopt, {{400, QStringLiteral("Invalid or expired verification code")}},
    QStringLiteral("Verification failed: ")};
// The one operation with the retry_after rule switched on. Its fallback must stay set, because
// resendOtp dereferences it without a check.
const AuthService::ErrorTexts kResendOtp {QStringLiteral("Failed to resend code"),
    {{429, QStringLiteral("Please wait before requesting another code")}}, QStringLiteral("Failed to resend code: "),
    true};
const AuthService::ErrorTexts kRecover {
    std::nullopt, {{404, QStringLiteral("No account found with these details")}}, QStringLiteral("Recovery failed: ")};
const AuthService::ErrorTexts kActivate {QStringLiteral("Activation failed"),
    {{401, QStringLiteral("Invalid or expired token")},
        {403, QStringLiteral("Access denied. Please check your account status.")}},
    QStringLiteral("Activation failed: ")};
const AuthService::ErrorTexts kDevices {
    QStringLiteral("Failed to get devices"), {}, QStringLiteral("Failed to get devices: ")};
const AuthService::ErrorTexts kRemoveDevice {
    QStringLiteral("Failed to remove device"), {}, QStringLiteral("Failed to remove device: ")};

// Longest wait for the backend to revoke the token when signing out.
constexpr std::chrono::milliseconds kLogoutBound {2000};

// retry_after as whole seconds: numbers are truncated, texts parsed as
// integers, anything else is 60. Whatever the server sends is kept between
// zero and a day, so no value overflows or wraps round to "now".
constexpr qint64 kLongestRetryAfter = 24 * 60 * 60;

qint64 retryAfterSeconds(const QJsonValue &value)
{
    // NaN has to be kept out: clamp would pass it through, and converting it to an integer is
    // undefined. For other numbers, 12.9 gives 12, -5 gives 0 and 1e300 gives 86400.
    if (value.isDouble() && !std::isnan(value.toDouble())) {
        const double seconds = std::clamp(std::trunc(value.toDouble()), 0.0, double(kLongestRetryAfter));
        return static_cast<qint64>(seconds);
    }
    if (value.isString()) {
        // Leading zeros stay outside the second capture, so its length reflects the size of the
        // number: "0090" captures "90", and "000" still captures one "0". A text such as "1.5"
        // does not match and ends up as 60.
        static const QRegularExpression integer(QStringLiteral("^([+-]?)0*([0-9]+)$"));
        const QRegularExpressionMatch match = integer.match(value.toString().trimmed());
        if (match.hasMatch()) {
            if (match.captured(1) == QLatin1String("-"))
                return 0;
            const QString digits = match.captured(2);
            // Seven digits without leading zeros are at least 1000000, well over the 86400 limit,
            // so the length test settles those cases and toLongLong never sees a number that could
            // overflow.
            return digits.size() > 6 ? kLongestRetryAfter : std::min(digits.toLongLong(), kLongestRetryAfter);
        }
    }
    return 60;
}

// A "message" as sent: text as it is, anything else in its text form.
QString textOf(const QJsonValue &message)
{
    return message.isString() ? message.toString() : message.toVariant().toString();
}

} // namespace

AuthException::AuthException(const QString &message) : std::runtime_error(message.toStdString()), m_message(message)
{
}

// The first rule that applies wins: the retry_after wait, the server's own message, the text for
// the status, then the prefix with the exception's description. With kLogin, a 401 whose body has
// the message "Locked" shows "Locked"; without a message it shows "Incorrect email or password"; a
// 500 without one shows "Sign in failed: " and the description.
QString AuthService::messageFor(const ApiException &error, const ErrorTexts &texts)
{
    const QJsonObject body = error.body().toObject();
    // The key's presence is enough: a null retry_after also takes this branch and is worded as 60
    // seconds.
    if (texts.retryAfterRule && error.body().isObject() && body.contains(QStringLiteral("retry_after")))
        return QStringLiteral("Please wait %1 seconds before requesting another code")
            .arg(retryAfterSeconds(body.value(QStringLiteral("retry_after"))));
    const QJsonValue message = body.value(QStringLiteral("message"));
    if (error.body().isObject() && !message.isUndefined() && !message.isNull())
        return textOf(message);
    // A failure without a status, or with one the table lacks, falls through to the prefix form
    // below.
    if (const auto status = error.statusCode()) {
        for (const auto &[code, text] : texts.statusTexts) {
            if (code == *status)
                return text;
        }
    }
    const QString description = QString::fromUtf8(error.what());
    return texts.prefix + (description.isEmpty() ? QStringLiteral("null") : description);
}

// The path and body are taken by value so that the coroutine frame owns them while suspended. The
// texts stay a reference, so they must outlive the await, which the namespace-level constants do.
// Exceptions other than ApiException pass through unchanged.
QCoro::Task<QJsonObject> AuthService::post(QString path, QJsonObject body, const ErrorTexts &texts)
{
    try {
        co_return co_await m_api->post(path, body);
    } catch (const ApiException &error) {
        throw AuthException(messageFor(error, texts));
    }
}

void AuthService::requireSuccess(const QJsonObject &answer, const ErrorTexts &texts)
{
    // Nothing but a JSON true counts as success; a missing field, the number 1 or the text "true"
    // is treated as a failure.
    const QJsonValue success = answer.value(QStringLiteral("success"));
    if (success.isBool() && success.toBool())
        return;
    const QJsonValue message = answer.value(QStringLiteral("message"));
    if (!message.isUndefined() && !message.isNull())
        throw AuthException(textOf(message));
    throw AuthException(texts.fallback.value_or(QStringLiteral("Request failed")));
}

QCoro::Task<LoginResult> AuthService::login(QString mail, QString password)
{
    const QJsonObject answer = co_await post(QStringLiteral("/auth/login"),
        jsonObject(QStringLiteral("email"), email(mail), QStringLiteral("password"), password), kLogin);
    // Checked before the token is read, so a refusal sent with a 2xx status surfaces as its
    // message and leaves the stored token alone.
    requireSuccess(answer, kLogin);
    co_await m_api->setToken(json::requireString(answer, QStringLiteral("bearer_token")));
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    LoginResult result;
    result.id = json::requireInt(user, QStringLiteral("id"));
    result.name = json::optionalString(user, QStringLiteral("name"));
    result.email = json::optionalString(user, QStringLiteral("email"));
    result.phone = json::optionalString(user, QStringLiteral("phone"));
    // An answer without an entitlement is parsed from an empty object, so the result is still
    // filled by the same parser.
    result.entitlement
        = Entitlement::fromJson(json::optionalObject(answer, QStringLiteral("entitlement")).value_or(QJsonObject()));
    co_return result;
}

QCoro::Task<RegisterResult> AuthService::registerAccount(QString mail, QString password)
{
    const QJsonObject answer = co_await post(QStringLiteral("/auth/register"),
        jsonObject(QStringLiteral("email"), email(mail), QStringLiteral("password"), password), kRegister);
    RegisterResult result;
    // There is no requireSuccess here: a missing "verified" reads as false, meaning the sign-up
    // still awaits its code.
    result.verified = json::optionalBool(answer, QStringLiteral("verified")).value_or(false);
    result.access_token = json::optionalString(answer, QStringLiteral("access_token"));
    result.registration_id = json::optionalString(answer, QStringLiteral("registration_id"));
    // A bearer token is optional in this answer. Without one, setToken is not called and whatever
    // was stored before stays.
    if (const auto bearer = json::optionalString(answer, QStringLiteral("bearer_token")))
        co_await m_api->setToken(*bearer);
    const auto user = json::optionalObject(answer, QStringLiteral("user"));
    // The results are dropped on purpose: optionalString throws when a field is present but not
    // text, so these calls only check the answer's shape.
    json::optionalString(answer, QStringLiteral("channel"));
    json::optionalString(answer, QStringLiteral("message"));
    if (user)
        json::optionalString(*user, QStringLiteral("name"));
    // Looks in the answer first, then in its user object, and last falls back to the address as
    // typed, not to the normalised form that was sent.
    result.email = json::optionalString(answer, QStringLiteral("email"))
                       .value_or(user ? json::optionalString(*user, QStringLiteral("email")).value_or(mail) : mail);
    co_return result;
}

QCoro::Task<VerifyOtpResult> AuthService::verifyOtp(
    QString code, std::optional<QString> mail, std::optional<QString> phone, std::optional<QString> registrationId)
{
    QJsonObject body = jsonObject(QStringLiteral("code"), code.trimmed());
    addContact(body, mail, phone, false);
    addRegistration(body, registrationId);
    const QJsonObject answer = co_await post(QStringLiteral("/auth/verify-otp"), body, kVerifyOtp);
    // Read ahead of setToken, so an answer without a user object throws before a token is stored.
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    co_await m_api->setToken(json::requireString(answer, QStringLiteral("bearer_token")));
    VerifyOtpResult result;
    result.access_token = json::requireString(answer, QStringLiteral("access_token"));
    // Checked but not returned, like phone, plan and max_devices below; an answer without a valid
    // id is rejected.
    json::requireInt(user, QStringLiteral("id"));
    result.name = json::requireString(user, QStringLiteral("name"));
    result.email = json::optionalString(user, QStringLiteral("email"));
    json::optionalString(user, QStringLiteral("phone"));
    json::optionalString(user, QStringLiteral("plan"));
    json::optionalInt(user, QStringLiteral("max_devices"));
    co_return result;
}

QCoro::Task<> AuthService::resendOtp(
    std::optional<QString> mail, std::optional<QString> phone, std::optional<QString> registrationId)
{
    QJsonObject body = jsonObject(QStringLiteral("type"), QStringLiteral("registration"));
    addContact(body, mail, phone, false);
    addRegistration(body, registrationId);
    const QJsonObject answer = co_await post(QStringLiteral("/auth/resend-otp"), body, kResendOtp);
    const QJsonValue message = answer.value(QStringLiteral("message"));
    // Success is judged by the wording of the message, not by a success flag: "Code Sent" passes
    // because the text is lowered first. A change in the backend's wording would turn good answers
    // into errors here.
    if (message.isString() && message.toString().toLower().contains(QStringLiteral("sent")))
        co_return;
    // Another message, even in a 2xx answer, is thrown as the error text.
    if (!message.isUndefined() && !message.isNull())
        throw AuthException(textOf(message));
    throw AuthException(*kResendOtp.fallback);
}

QCoro::Task<RecoveryResult> AuthService::recoverAccount(std::optional<QString> mail, std::optional<QString> phone)
{
    QJsonObject body;
    // Trimmed before the call so that a field of blanks becomes empty and addContact leaves it
    // out; "   " as phone sends no phone at all.
    addContact(body, mail ? std::optional<QString>(mail->trimmed()) : std::nullopt,
        phone ? std::optional<QString>(phone->trimmed()) : std::nullopt, true);
    const QJsonObject answer = co_await post(QStringLiteral("/auth/recover"), body, kRecover);
    json::optionalString(answer, QStringLiteral("message"));
    RecoveryResult result;
    result.email = json::optionalString(answer, QStringLiteral("email"));
    result.phone = json::optionalString(answer, QStringLiteral("phone"));
    // When the backend does not say where the code went, the result names e-mail.
    result.channel = json::optionalString(answer, QStringLiteral("channel")).value_or(QStringLiteral("email"));
    co_return result;
}

QCoro::Task<RecoveryVerifyResult> AuthService::verifyRecoveryOtp(
    QString code, std::optional<QString> mail, std::optional<QString> phone)
{
    QJsonObject body = jsonObject(QStringLiteral("code"), code.trimmed());
    addContact(body, mail, phone, false);
    // Shares kVerifyOtp, so a wrong recovery code reads the same as a wrong sign-up code. Unlike
    // verifyOtp, this call stores no bearer token: the caller gets the access token and is not
    // signed in by it.
    const QJsonObject answer = co_await post(QStringLiteral("/auth/verify-recovery"), body, kVerifyOtp);
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    RecoveryVerifyResult result;
    result.access_token = json::requireString(answer, QStringLiteral("access_token"));
    json::requireInt(user, QStringLiteral("id"));
    result.name = json::requireString(user, QStringLiteral("name"));
    result.email = json::optionalString(user, QStringLiteral("email"));
    result.phone = json::optionalString(user, QStringLiteral("phone"));
    json::optionalString(user, QStringLiteral("plan"));
    co_return result;
}

QCoro::Task<AuthResult> AuthService::activateToken(QString token)
{
    // Both device fields are sent as explicit nulls, so the keys are present in the body without
    // values.
    const QJsonObject answer = co_await post(QStringLiteral("/activate"),
        jsonObject(QStringLiteral("token"), accessToken(token), QStringLiteral("device_name"), QJsonValue::Null,
            QStringLiteral("device_type"), QJsonValue::Null),
        kActivate);
    requireSuccess(answer, kActivate);
    // The field is called api_token here, but it goes into the same slot as the bearer token of
    // login and replaces it.
    co_await m_api->setToken(json::requireString(answer, QStringLiteral("api_token")));
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    AuthResult result;
    result.id = json::requireInt(user, QStringLiteral("id"));
    result.plan = json::requireString(user, QStringLiteral("plan"));
    result.max_devices = json::requireInt(user, QStringLiteral("max_devices"));
    result.plan_expires_at = json::optionalDateTime(user, QStringLiteral("plan_expires_at"));
    co_return result;
}

QCoro::Task<DevicesResult> AuthService::getDevicesByToken(QString token)
{
    // The account is identified by the access token in the body, and the stored bearer token is
    // neither read nor changed by this method.
    const QJsonObject answer = co_await post(
        QStringLiteral("/token/devices"), jsonObject(QStringLiteral("token"), accessToken(token)), kDevices);
    requireSuccess(answer, kDevices);
    DevicesResult result;
    result.data
        = json::readList<TokenDevice>(json::requireArray(answer, QStringLiteral("data")), &TokenDevice::fromJson);
    result.max_devices = json::requireInt(answer, QStringLiteral("max_devices"));
    // Required for the answer to be accepted, though its value is not passed on.
    json::requireInt(answer, QStringLiteral("current_devices"));
    co_return result;
}

QCoro::Task<> AuthService::removeDeviceByToken(QString token, qint64 deviceId)
{
    const QJsonObject answer = co_await post(QStringLiteral("/token/devices/remove"),
        jsonObject(QStringLiteral("token"), accessToken(token), QStringLiteral("device_id"), deviceId), kRemoveDevice);
    // There is no result to return: finishing without an exception is what tells the caller that
    // the device was removed.
    requireSuccess(answer, kRemoveDevice);
}

QCoro::Task<User> AuthService::getCurrentUser()
{
    // Without post() in between, an ApiException reaches the caller with its kind and status, so
    // it can tell an offline client from a refused token.
    const QJsonObject answer = co_await m_api->get(QStringLiteral("/user"));
    co_return User::fromJson(json::requireObject(answer, QStringLiteral("data")));
}

QCoro::Task<bool> AuthService::isAuthenticated()
{
    // Looks at the stored token alone and asks the backend nothing, so a token that was revoked
    // elsewhere still counts as signed in.
    const auto token = co_await m_api->getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<> AuthService::logout()
{
    // The backend revokes the token first, so a copy left anywhere stops
    // signing in; signing out waits for it only a moment and never depends on
    // it: the token is forgotten here whatever the backend answers, or not.
    try {
        const std::optional<QString> token = co_await m_api->getToken();
        if (token && !token->isEmpty()) {
            CancelToken bound;
            // The token object is also the timer's context: when the request ends early, leaving
            // the scope destroys it and the pending timer goes with it, so cancel is never called
            // on a dead object.
            QTimer::singleShot(kLogoutBound, &bound, &CancelToken::cancel);
            co_await m_api->post(QStringLiteral("/auth/logout"), QJsonObject {}, &bound);
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "AuthService: revoking the sign-in on the backend failed:" << error.what();
    }
    co_await m_api->clearToken();
}

QCoro::Task<bool> AuthService::fetchUnclaimedPremium()
{
    try {
        const QJsonObject answer = co_await m_api->get(QStringLiteral("/account"));
        // A missing field and a failed request both come out as false, so a caller cannot tell
        // "nothing to claim" from "could not ask".
        co_return json::optionalBool(answer, QStringLiteral("unclaimed_premium")).value_or(false);
    } catch (...) {
        co_return false;
    }
}

} // namespace vesk
