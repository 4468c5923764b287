/*
 * Maps a plan's text to a tier, with expiry overriding the text.
 */
#include "plan_tier.h"

namespace vesk {

PlanTier planTierFromString(const std::optional<QString> &plan)
{
    return plan && plan->toLower() == QLatin1String("premium") ? PlanTier::premium : PlanTier::free;
}

PlanTier effectivePlanTier(bool isPlanExpired, const std::optional<QString> &plan,
    const std::optional<QDateTime> &expiresAt, const QDateTime &now)
{
    if (isPlanExpired)
        return PlanTier::free;
    // The comparison is strict: a plan ending exactly at now still counts.
    if (expiresAt && *expiresAt < now)
        return PlanTier::free;
    return planTierFromString(plan);
}

} // namespace vesk
