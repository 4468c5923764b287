/*
 * Checks the address, asks the auth service for a recovery code and then either opens the code
 * screen or shows a message. submit answers at once with whether a request was started; the
 * outcome arrives later through _finish. m_busy spans the request and blocks a second one.
 */
#include "account_recovery_controller.h"

#include "auth_form_rules.h"
#include "auth_screen_support.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/auth_service.h"

namespace vesk {

bool AccountRecoveryController::submit(const QString &email)
{
    if (m_busy)
        return false;
    m_emailError = AuthFormRules::recoveryEmailError(email);
    // Emitted on a pass too, so that an earlier message disappears.
    Q_EMIT errorsChanged();
    if (!m_emailError.isEmpty())
        return false;
    spawn(QStringLiteral("AccountRecoveryController: recover"), _handleRecover(ProviderScope::of(this), email));
    return true;
}

// The address is taken by value because the coroutine outlives the caller's string.
QCoro::Task<> AccountRecoveryController::_handleRecover(ProviderContainer &container, QString email)
{
    setBusy(true);
    std::optional<RecoveryResult> result;
    std::exception_ptr failure;
    try {
        result = co_await m_life.guard(container.read(authServiceProvider)->recoverAccount(email, std::nullopt));
    } catch (...) {
        failure = std::current_exception();
    }
    _finish(container, result, failure);
}

void AccountRecoveryController::_finish(
    ProviderContainer &container, const std::optional<RecoveryResult> &result, const std::exception_ptr &failure)
{
    if (failure) {
        showAuthMessage(container, authFailureText(failure, tr("Recovery failed: ")));
    } else {
        // Without a failure the result is set, so it can be dereferenced. Email and phone are
        // passed on only when the backend returned them.
        QVariantMap data {{QStringLiteral("channel"), result->channel}};
        if (result->email)
            data.insert(QStringLiteral("email"), *result->email);
        if (result->phone)
            data.insert(QStringLiteral("phone"), *result->phone);
        container.read(routerProvider)->push(QStringLiteral("/recovery-otp"), data);
    }
    setBusy(false);
}

void AccountRecoveryController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace vesk
