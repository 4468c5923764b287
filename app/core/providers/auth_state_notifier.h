#pragma once

#include "core/models/auth_state.h"
#include "core/models/plan_tier.h"
#include "core/providers/provider.h"
#include "core/services/plan_cache_service.h"

#include <QCoro/QCoroTask>

namespace vesk {

// Who is signed in: restored at start from the stored bearer token, changed by
// sign-in with e-mail or access token and by sign-out. A failed sign-in leaves
// the cell in its error phase (the earlier state stays readable) and rethrows.
class AuthStateNotifier : public AsyncNotifier<AuthState>
{
public:
    QCoro::Task<AuthState> build(Ref ref) override;

    QCoro::Task<> login(QString email, QString password);
    QCoro::Task<> activateToken(QString accessToken);
    QCoro::Task<> logout();

private:
    template<class Operation>
    QCoro::Task<> signIn(Operation operation);
};

extern const AsyncNotifierProvider<AuthStateNotifier> authStateProvider;
// The last plan remembered, read once per run (sign-out reads it again).
extern const FutureProvider<std::optional<CachedPlan>> cachedPlanProvider;
// The tier that applies now; the cached plan stands in while the auth state
// loads or after a sign-in failed.
extern const Provider<PlanTier> planTierProvider;
extern const Provider<bool> isPremiumProvider;
extern const Provider<bool> showAdsProvider;
// Whether a signed-in, non-premium account has Premium waiting to be claimed.
extern const FutureProvider<bool> unclaimedPremiumProvider;
extern const StateProvider<bool> unclaimedPremiumDismissedProvider;

} // namespace vesk
