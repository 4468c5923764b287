#pragma once

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class PreferenceStore;

// The last plan a sign-in or start-up reported.
struct CachedPlan
{
    QString plan;
    std::optional<QDateTime> expires_at;
};

// Remembers the plan under "cached_plan" and "cached_plan_expires_at", so the
// tier is known while the auth state loads or after a sign-in failed.
class PlanCacheService
{
public:
    static constexpr auto kPlanKey = "cached_plan";
    static constexpr auto kExpiresKey = "cached_plan_expires_at";

    explicit PlanCacheService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) { }

    std::optional<CachedPlan> read();
    void write(const QString &plan, const std::optional<QDateTime> &expiresAt);
    void clear();

private:
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace vesk
