/*
 * Turns a captured exception into text by rethrowing it and catching by type, and forwards
 * messages to showTransientMessage().
 */
#include "auth_screen_support.h"

#include "core/providers/async_value.h"
#include "core/providers/shell_providers.h"
#include "core/services/auth_service.h"

namespace vesk {

QString authFailureText(const std::exception_ptr &error, const QString &genericPrefix)
{
    // `error` must hold an exception: rethrowing a null pointer is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const AuthException &e) {
        return e.message();
    } catch (...) {
        return genericPrefix + describeError(std::current_exception());
    }
}

void showAuthMessage(ProviderContainer &container, const QString &text, bool isError)
{
    showTransientMessage(container, text, isError);
}

} // namespace vesk
