#pragma once

#include "core/models/state_enums.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// premium when the text, in lower case, is "premium"; free otherwise.
PlanTier planTierFromString(const std::optional<QString> &plan);
// The tier a plan gives now: free when the backend says it expired or its
// end has passed, else the plan's own tier.
PlanTier effectivePlanTier(bool isPlanExpired, const std::optional<QString> &plan,
    const std::optional<QDateTime> &expiresAt, const QDateTime &now);

} // namespace vesk
