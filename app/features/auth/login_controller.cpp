/*
 * Runs one sign-in at a time for a form. submit() checks both fields and starts a coroutine that
 * logs in and then merges the anonymous favourites. Success or a captured exception goes to
 * _finish(), which either navigates home or sets the error text. The busy flag is raised when the
 * coroutine starts and dropped last, and submit() refuses new work in between.
 */
#include "login_controller.h"

#include "auth_form_rules.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/favourites_notifier.h"
#include "core/router.h"
#include "core/services/auth_service.h"

namespace vesk {

bool LoginController::submit(const QString &email, const QString &password)
{
    if (m_busy)
        return false;
    m_emailError = AuthFormRules::signInEmailError(email);
    m_passwordError = AuthFormRules::signInPasswordError(password);
    // Emitted even when both checks pass, so a message from an earlier attempt disappears.
    Q_EMIT errorsChanged();
    if (!m_emailError.isEmpty() || !m_passwordError.isEmpty())
        return false;
    spawn(QStringLiteral("LoginController: sign-in"), _handleSignIn(ProviderScope::of(this), email, password));
    return true;
}

// The strings are taken by value because the coroutine can outlive the references submit() was
// given.
QCoro::Task<> LoginController::_handleSignIn(ProviderContainer &container, QString email, QString password)
{
    setBusy(true);
    m_errorText.clear();
    Q_EMIT errorsChanged();
    std::exception_ptr failure;
    try {
        co_await m_life.guard(container.notifier(authStateProvider).login(email, password));
        // The merge needs no password, so this copy is emptied before the second wait; the clear
        // after the try block covers a failed login.
        password.clear();
        co_await m_life.guard(container.notifier(favouritesProvider).mergeAnonymous());
    } catch (...) {
        failure = std::current_exception();
    }
    password.clear();
    _finish(container, failure);
}

void LoginController::_finish(ProviderContainer &container, const std::exception_ptr &failure)
{
    Q_EMIT requestEnded();
    if (failure) {
        // An AuthException says what the backend refused; anything else
        // (the device identity for the merge, say) gets the general sentence.
        try {
            std::rethrow_exception(failure);
        } catch (const AuthException &e) {
            m_errorText = e.message();
        } catch (...) {
            m_errorText = tr("Sign in failed. Please try again.");
        }
        Q_EMIT errorsChanged();
    } else {
        container.invalidate(serversProvider);
        container.invalidate(recommendedServerProvider);
        container.read(routerProvider)->go(QStringLiteral("/"));
    }
    setBusy(false);
}

void LoginController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

} // namespace vesk
