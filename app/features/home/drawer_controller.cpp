/*
 * Gives the drawer its plan and sign-in flags through cells bound in classBegin, and pushes the
 * route of a tapped entry.
 */
#include "drawer_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/router.h"

namespace vesk {

void DrawerController::classBegin()
{
    m_container = &ProviderScope::of(this);
    m_premium.emplace(*m_container, isPremiumProvider, this, &DrawerController::premiumChanged);
    // An auth state without a value yet counts as signed out.
    m_signedIn.emplace(*m_container, authStateProvider, this, &DrawerController::signedInChanged,
        [](const auto &auth) { return auth.hasValue() && auth.value()->is_authenticated; });
}

void DrawerController::open(const QString &path)
{
    // Only the drawer's own destinations.
    static const QStringList paths {QStringLiteral("/settings"), QStringLiteral("/chat"), QStringLiteral("/devices"),
        QStringLiteral("/about"), QStringLiteral("/login")};
    // A path outside the list is ignored without a message, as is a call before classBegin.
    if (m_container && paths.contains(path))
        m_container->read(routerProvider)->push(path);
}

} // namespace vesk
