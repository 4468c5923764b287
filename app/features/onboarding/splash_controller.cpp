#include "splash_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/router.h"

namespace vesk {

void SplashController::checkAuth()
{
    spawn(QStringLiteral("SplashController: start"), _checkAuth(ProviderScope::of(this)));
}

QCoro::Task<> SplashController::_checkAuth(ProviderContainer &container)
{
    const bool seen = container.read(onboardingCacheServiceProvider)->hasSeenOnboarding();
    if (!seen) {
        container.read(routerProvider)->go(QStringLiteral("/onboarding"));
        co_return;
    }
    // Signed in or not, the home shell comes next: it only waits until the
    // restored state is known. A failed restore leaves the user signed out.
    try {
        co_await m_life.guard(container.future(authStateProvider));
    } catch (const std::exception &) {
    }
    container.read(routerProvider)->go(QStringLiteral("/"));
}

} // namespace vesk
