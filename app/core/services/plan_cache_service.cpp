/*
 * Keeps the last known plan and its optional expiry as two texts in the preference store; the plan
 * key alone decides whether anything is cached, so an expiry without a plan is ignored.
 */
#include "plan_cache_service.h"

#include "core/models/json_reader.h"
#include "core/services/preference_store.h"

namespace vesk {

std::optional<CachedPlan> PlanCacheService::read()
{
    const auto plan = m_store->getString(QString::fromLatin1(kPlanKey));
    if (!plan)
        return std::nullopt;
    CachedPlan cached {*plan, std::nullopt};
    if (const auto expires = m_store->getString(QString::fromLatin1(kExpiresKey)))
        cached.expires_at = json::parseDateTime(*expires); // malformed: no expiry
    return cached;
}

// Without an expiry the stored one is removed, so the date of an earlier plan cannot attach itself
// to the new one.
void PlanCacheService::write(const QString &plan, const std::optional<QDateTime> &expiresAt)
{
    // One rewrite of the preferences file: this runs on every sign-in.
    m_store->setStrings({{QString::fromLatin1(kPlanKey), plan},
        {QString::fromLatin1(kExpiresKey),
            expiresAt ? std::optional<QString>(expiresAt->toString(Qt::ISODateWithMs)) : std::nullopt}});
}

void PlanCacheService::clear()
{
    m_store->setStrings({{QString::fromLatin1(kPlanKey), std::nullopt}, {QString::fromLatin1(kExpiresKey), std::nullopt}});
}

} // namespace vesk
