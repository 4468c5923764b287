/*
 * Verifies an account recovery code and lets the user request another after a wait. Entry points
 * check their guards and start a coroutine, which stores the outcome and hands it to a finish
 * method that reports an error, opens the success route or begins a new wait. The resend request
 * repeats the recoverAccount() call with the same optional addresses. m_busy covers verification,
 * and m_resending with the countdown covers resending, so each kind of request excludes only its
 * own repeats.
 */
#include "recovery_otp_controller.h"

#include "auth_screen_support.h"
#include "code_entry.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"

namespace vesk {

RecoveryOtpController::RecoveryOtpController(QObject *parent) : QObject(parent)
{
    // Relays each countdown change, which is what makes bindings to the seconds, the resend text
    // and the resend permission update.
    connect(&m_countdown, &ResendCountdown::changed, this, &RecoveryOtpController::countdownChanged);
}

void RecoveryOtpController::componentComplete()
{
    _startResendTimer(ProviderScope::of(this));
}

void RecoveryOtpController::setEmail(const QString &email)
{
    m_email = email;
    Q_EMIT paramsChanged();
}

void RecoveryOtpController::setPhone(const QString &phone)
{
    m_phone = phone;
    Q_EMIT paramsChanged();
}

void RecoveryOtpController::setChannel(const QString &channel)
{
    // A route without a channel can pass an empty string; it is stored as email, the same value as
    // the member's default.
    m_channel = channel.isEmpty() ? QStringLiteral("email") : channel;
    Q_EMIT paramsChanged();
}

QString RecoveryOtpController::_subtitle(const QString &channel)
{
    return tr("Enter the 4-digit code sent to your ")
        + (channel == QLatin1String("whatsapp") ? tr("WhatsApp") : tr("email"));
}

QString RecoveryOtpController::_resendText(bool allowed, int secondsLeft)
{
    // `allowed` decides, not the number: counting from 60, the sixtieth tick still shows "Resend
    // in 0s" and the sixty-first switches to "Resend Code".
    return allowed ? tr("Resend Code") : tr("Resend in %1s").arg(secondsLeft);
}

std::optional<QString> RecoveryOtpController::emailParam() const
{
    return m_email.isEmpty() ? std::nullopt : std::optional<QString>(m_email);
}

std::optional<QString> RecoveryOtpController::phoneParam() const
{
    return m_phone.isEmpty() ? std::nullopt : std::optional<QString>(m_phone);
}

void RecoveryOtpController::verify(const QString &code)
{
    // The field verifies by itself on its fourth digit: a press of the
    // button while that request is out does nothing.
    if (m_busy)
        return;
    ProviderContainer &container = ProviderScope::of(this);
    // Surrounding whitespace is forgiven before the length check: " 1234 " has six characters but
    // is sent as "1234".
    const QString trimmed = code.trimmed();
    if (trimmed.size() != CodeEntry::kLength) {
        showAuthMessage(container, tr("Please enter the 4-digit code"));
        return;
    }
    // The coroutine receives its own copy of the trimmed text, since this local ends with the
    // method.
    spawn(QStringLiteral("RecoveryOtpController: verify"), _handleVerify(container, trimmed));
}

QCoro::Task<> RecoveryOtpController::_handleVerify(ProviderContainer &container, QString code)
{
    setBusy(true);
    std::optional<RecoveryVerifyResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_life.guard(
            container.read(authServiceProvider)->verifyRecoveryOtp(code, emailParam(), phoneParam()));
    } catch (...) {
        failure = std::current_exception();
    }
    _finishVerify(container, result, failure);
}

void RecoveryOtpController::_finishVerify(
    ProviderContainer &container, const std::optional<RecoveryVerifyResult> &result, const std::exception_ptr &failure)
{
    if (failure) {
        showAuthMessage(container, authFailureText(failure, tr("Verification failed: ")));
    } else {
        // `result` is set whenever `failure` is null, because the await either assigns it or
        // throws.
        QVariantMap data {
            {QStringLiteral("accessToken"), result->access_token}, {QStringLiteral("name"), result->name}};
        // Email and phone are optional in the result; an absent one leaves its key out of the
        // route data instead of adding an empty value.
        if (result->email)
            data.insert(QStringLiteral("email"), *result->email);
        if (result->phone)
            data.insert(QStringLiteral("phone"), *result->phone);
        container.read(routerProvider)->go(QStringLiteral("/recovery-success"), data);
    }
    setBusy(false);
}

void RecoveryOtpController::resend()
{
    if (!resendAllowed())
        return;
    spawn(QStringLiteral("RecoveryOtpController: resend"), _handleResend(ProviderScope::of(this)));
}

QCoro::Task<> RecoveryOtpController::_handleResend(ProviderContainer &container)
{
    // Only the permission changes now: resendText() reads the countdown alone, so the label stays
    // "Resend Code" while the request is out.
    m_resending = true;
    Q_EMIT countdownChanged();
    std::exception_ptr failure;
    try {
        co_await m_life.guard(container.read(authServiceProvider)->recoverAccount(emailParam(), phoneParam()));
    } catch (...) {
        failure = std::current_exception();
    }
    _finishResend(container, failure);
}

void RecoveryOtpController::_finishResend(ProviderContainer &container, const std::exception_ptr &failure)
{
    m_resending = false;
    if (failure) {
        showAuthMessage(container, authFailureText(failure, tr("Failed to resend code: ")));
        // The countdown was not restarted and stays released, so this signal is what tells
        // bindings that resending is allowed again.
        Q_EMIT countdownChanged();
        return;
    }
    showAuthMessage(container, tr("Verification code resent"), false);
    // Restarting clears the released state and sets the count back to 60, which closes the link
    // for another full wait.
    _startResendTimer(container);
}

void RecoveryOtpController::_startResendTimer(ProviderContainer &container)
{
    m_countdown.start(container.read(clockProvider));
}

void RecoveryOtpController::setBusy(bool busy)
{
    // Setting the same value again emits nothing, so busyChanged() marks real transitions.
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace vesk
