/*
 * Checks a one-time code and asks for another one, as two coroutines with the same shape: a guard
 * in the public method, a request whose exception is kept, then a finish method that shows a
 * message or navigates. The two have separate flags, m_busy for verifying and m_resending for
 * resending. The resend link also depends on m_countdown, so a change to either the flag or the
 * count has to reach QML through countdownChanged.
 */
#include "otp_verification_controller.h"

#include "auth_screen_support.h"
#include "code_entry.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"

namespace vesk {

OtpVerificationController::OtpVerificationController(QObject *parent) : QObject(parent)
{
    // secondsLeft, resendAllowed and countdownText are computed from m_countdown, so without this
    // relay their bindings would not follow the ticks.
    connect(&m_countdown, &ResendCountdown::changed, this, &OtpVerificationController::countdownChanged);
}

void OtpVerificationController::componentComplete()
{
    _startResendTimer(ProviderScope::of(this));
}

void OtpVerificationController::setEmail(const QString &email)
{
    m_email = email;
    Q_EMIT paramsChanged();
}

void OtpVerificationController::setPhone(const QString &phone)
{
    m_phone = phone;
    Q_EMIT paramsChanged();
}

void OtpVerificationController::setChannel(const QString &channel)
{
    // An empty channel falls back to the member's initial value, so channel() does not become
    // empty.
    m_channel = channel.isEmpty() ? QStringLiteral("email") : channel;
    Q_EMIT paramsChanged();
}

void OtpVerificationController::setRegistrationId(const QString &registrationId)
{
    m_registrationId = registrationId;
    Q_EMIT paramsChanged();
}

QString OtpVerificationController::_subtitle(const QString &channel)
{
    // The match is exact and case-sensitive: "WhatsApp" would get the e-mail wording.
    if (channel == QLatin1String("whatsapp"))
        return tr("Enter the 4 digit code we've sent to your WhatsApp");
    return tr("Enter the 4 digit code we've sent to your email address");
}

QString OtpVerificationController::_countdownText(int secondsLeft)
{
    // Runs from "Resend OTP in 30sec" to "1sec". At 0 the text is empty, the same tick on which
    // Release::atZero allows a resend.
    return secondsLeft > 0 ? tr("Resend OTP in %1sec").arg(secondsLeft) : QString();
}

std::optional<QString> OtpVerificationController::emailParam() const
{
    // Inside the controller an empty string means absent; the service is given nullopt instead.
    return m_email.isEmpty() ? std::nullopt : std::optional<QString>(m_email);
}

std::optional<QString> OtpVerificationController::phoneParam() const
{
    return m_phone.isEmpty() ? std::nullopt : std::optional<QString>(m_phone);
}

std::optional<QString> OtpVerificationController::registrationParam() const
{
    return m_registrationId.isEmpty() ? std::nullopt : std::optional<QString>(m_registrationId);
}

void OtpVerificationController::verify(const QString &code)
{
    if (m_busy)
        return;
    ProviderContainer &container = ProviderScope::of(this);
    // Only the length is checked here; that the boxes hold digits is CodeEntry's rule.
    if (code.size() != CodeEntry::kLength) {
        showAuthMessage(container, tr("Please enter the complete code"));
        return;
    }
    if (!hasAddress()) {
        showAuthMessage(container, tr("Email or phone is missing"));
        return;
    }
    spawn(QStringLiteral("OtpVerificationController: verify"), _handleVerify(container, code));
}

// The code is taken by value because the coroutine frame must own it across the wait. The
// container is a reference and has to outlive the request.
QCoro::Task<> OtpVerificationController::_handleVerify(ProviderContainer &container, QString code)
{
    // A QCoro task runs at once up to its first suspension, so the flag is up before verify()
    // returns and a second press is dropped.
    setBusy(true);
    std::optional<VerifyOtpResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_life.guard(
            container.read(authServiceProvider)->verifyOtp(code, emailParam(), phoneParam(), registrationParam()));
    } catch (...) {
        // Kept rather than handled here, so that success and failure both reach _finishVerify,
        // which lowers the busy flag.
        failure = std::current_exception();
    }
    _finishVerify(container, result, failure);
}

void OtpVerificationController::_finishVerify(
    ProviderContainer &container, const std::optional<VerifyOtpResult> &result, const std::exception_ptr &failure)
{
    if (failure) {
        showAuthMessage(container, authFailureText(failure, tr("Verification failed: ")));
    } else {
        // With no failure the await has assigned result, which is why it is dereferenced
        // unchecked.
        QVariantMap data {
            {QStringLiteral("accessToken"), result->access_token}, {QStringLiteral("name"), result->name}};
        if (result->email)
            data.insert(QStringLiteral("email"), *result->email);
        // The code is spent: this screen is not a place to come back to.
        container.read(routerProvider)->go(QStringLiteral("/verification-success"), data);
    }
    setBusy(false);
}

void OtpVerificationController::resend()
{
    if (!resendAllowed())
        return;
    ProviderContainer &container = ProviderScope::of(this);
    if (!hasAddress()) {
        showAuthMessage(container, tr("Email or phone is missing"));
        return;
    }
    spawn(QStringLiteral("OtpVerificationController: resend"), _handleResendOtp(container));
}

QCoro::Task<> OtpVerificationController::_handleResendOtp(ProviderContainer &container)
{
    // One request at a time: the link is inert while it is out.
    m_resending = true;
    // resendAllowed also reads m_resending, so the link needs this signal to go inert.
    Q_EMIT countdownChanged();
    std::exception_ptr failure;
    try {
        co_await m_life.guard(
            container.read(authServiceProvider)->resendOtp(emailParam(), phoneParam(), registrationParam()));
    } catch (...) {
        failure = std::current_exception();
    }
    _finishResend(container, failure);
}

void OtpVerificationController::_finishResend(ProviderContainer &container, const std::exception_ptr &failure)
{
    // Lowered before any signal goes out, so that bindings read the new state.
    m_resending = false;
    if (failure) {
        // The link stays active: the user may try again when they like.
        showAuthMessage(container, authFailureText(failure, tr("Failed to resend code: ")));
        Q_EMIT countdownChanged();
        return;
    }
    // The wait restarts only after a successful send. Starting emits changed, which is relayed, so
    // this path needs no countdownChanged of its own.
    _startResendTimer(container);
    showAuthMessage(container, tr("Verification code sent"), false);
}

void OtpVerificationController::_startResendTimer(ProviderContainer &container)
{
    m_countdown.start(container.read(clockProvider));
}

void OtpVerificationController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace vesk
