/*
 * Copies a token with a short notice, and leads home after a sign-in; both find the container
 * through the object's provider scope.
 */
#include "access_token_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vesk {

void AccessTokenController::copyToken(const QString &token)
{
    if (token.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(token);
    showTransientMessage(ProviderScope::of(this), tr("Token copied to clipboard"), false, kCopiedMessageMs);
}

void AccessTokenController::continueHome()
{
    ProviderContainer &container = ProviderScope::of(this);
    // Invalidated before navigating, so the home route is not entered with the old sign-in state.
    container.invalidate(authStateProvider);
    container.read(routerProvider)->go(QStringLiteral("/"));
}

} // namespace vesk
