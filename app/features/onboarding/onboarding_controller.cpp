#include "onboarding_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/service_providers.h"
#include "core/router.h"

#include <QDebug>

namespace vesk {

void OnboardingController::finish()
{
    ProviderContainer &container = ProviderScope::of(this);
    try {
        container.read(onboardingCacheServiceProvider)->setSeen();
    } catch (const std::exception &e) {
        // The user goes on either way; the slides come back next start.
        qDebug().noquote() << QStringLiteral("OnboardingCacheService: write failed: ") + QString::fromUtf8(e.what());
    }
    container.read(routerProvider)->go(QStringLiteral("/welcome"));
}

} // namespace vesk
