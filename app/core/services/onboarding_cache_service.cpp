/*
 * Keeps a single stored flag. Only a PreferenceStoreError is turned into "not seen" on reading; an
 * exception of another type would reach the caller.
 */
#include "onboarding_cache_service.h"

#include "core/services/preference_store.h"

#include <QDebug>

namespace vesk {

bool OnboardingCacheService::hasSeenOnboarding() const
{
    try {
        return m_store->getBool(QString::fromLatin1(kSeenKey)).value_or(false);
    } catch (const PreferenceStoreError &e) {
        qDebug().noquote() << QStringLiteral("OnboardingCacheService: read failed: ") + QString::fromUtf8(e.what());
        return false;
    }
}

void OnboardingCacheService::setSeen()
{
    m_store->setBool(QString::fromLatin1(kSeenKey), true);
}

} // namespace vesk
