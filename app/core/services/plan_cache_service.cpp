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

void PlanCacheService::write(const QString &plan, const std::optional<QDateTime> &expiresAt)
{
    m_store->setString(QString::fromLatin1(kPlanKey), plan);
    if (expiresAt)
        m_store->setString(QString::fromLatin1(kExpiresKey), expiresAt->toString(Qt::ISODateWithMs));
    else
        m_store->remove(QString::fromLatin1(kExpiresKey));
}

void PlanCacheService::clear()
{
    m_store->remove(QString::fromLatin1(kPlanKey));
    m_store->remove(QString::fromLatin1(kExpiresKey));
}

} // namespace vesk
