/*
 * Validates the sign-up form, registers the account and picks the next screen from the answer.
 * submit() runs the checks at once and spawns _handleContinue, which awaits the service and passes
 * either a result or a stored exception to _finish. m_busy spans the request and turns further
 * submits away.
 */
#include "welcome_controller.h"

#include "auth_form_rules.h"
#include "auth_screen_support.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"
#include "core/services/url_launcher.h"

#include <QUrl>

namespace vesk {

bool WelcomeController::submit(const QString &email, const QString &password)
{
    if (m_busy)
        return false;
    // Both checks run before either result is looked at, so both fields can show an error after
    // one press.
    m_emailError = AuthFormRules::signUpEmailError(email);
    m_passwordError = AuthFormRules::signUpPasswordError(password);
    // Emitted when the checks pass too, which takes away the errors of an earlier attempt.
    Q_EMIT errorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty())
        return false;
    spawn(QStringLiteral("WelcomeController: sign-up"), _handleContinue(ProviderScope::of(this), email, password));
    return true;
}

// Both strings are copies owned by the coroutine frame, since the caller's references need not
// last through the wait.
QCoro::Task<> WelcomeController::_handleContinue(ProviderContainer &container, QString email, QString password)
{
    setBusy(true);
    std::optional<RegisterResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_life.guard(container.read(authServiceProvider)->registerAccount(email, password));
    } catch (...) {
        failure = std::current_exception();
    }
    // Resumed only while the screen exists.
    password.clear();
    _finish(container, result, failure);
}

void WelcomeController::_finish(
    ProviderContainer &container, const std::optional<RegisterResult> &result, const std::exception_ptr &failure)
{
    // Sent for a failure as well as a success, before the outcome is looked at.
    Q_EMIT requestEnded();
    if (failure) {
        // A verified account without a token does not match here and goes on to the code screen.
        showAuthMessage(container, authFailureText(failure, tr("Registration failed: ")));
    } else if (result->verified && result->access_token) {
        container.read(routerProvider)
            ->go(QStringLiteral("/activation-success"), {{QStringLiteral("accessToken"), *result->access_token}});
    } else {
        QVariantMap params {
            {QStringLiteral("email"), result->email}, {QStringLiteral("channel"), QStringLiteral("email")}};
        // Held in memory for the verification screen only: its code then
        // confirms this sign-up and no other of the address.
        if (result->registration_id)
            params.insert(QStringLiteral("registrationId"), *result->registration_id);
        container.read(routerProvider)->push(QStringLiteral("/otp-verification"), params);
    }
    setBusy(false);
}

void WelcomeController::openTerms()
{
    const auto launcher = ProviderScope::of(this).read(urlLauncherProvider);
    const QUrl terms(ApiConfig::termsUrl());
    // The desktop's default handler is the fallback; a page that does not
    // open is let go.
    if (!launcher->launch(terms))
        launcher->launch(terms);
}

void WelcomeController::setBusy(bool busy)
{
    // Signals real changes only.
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace vesk
