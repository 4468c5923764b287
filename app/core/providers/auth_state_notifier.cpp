/*
 * Keeps the sign-in state and derives the plan tier and the ad and premium flags from it. build
 * restores the state from the stored token, while login and activateToken wrap their service call
 * in an operation that signIn runs, moving the cell through loading to data or error. Each
 * successful path writes the plan to the cache before the new state is published, and
 * planTierProvider falls back on that cache when the cell holds no current data. logout empties
 * the cache and then publishes the signed-out state.
 */
#include "auth_state_notifier.h"

#include "core/providers/service_providers.h"
#include "core/services/clock.h"

namespace vesk {

const AsyncNotifierProvider<AuthStateNotifier> authStateProvider {QStringLiteral("authStateProvider")};

namespace {

// No session cap is taken from a User, so session_cap_minutes keeps its default here, unlike after
// login.
AuthState signedInFrom(const User &user)
{
    AuthState state;
    state.is_authenticated = true;
    state.user_id = user.id;
    state.name = user.name;
    state.email = user.email;
    state.phone = user.phone;
    state.plan = user.plan;
    state.max_devices = user.max_devices;
    state.plan_expires_at = user.plan_expires_at;
    state.is_plan_expired = user.is_plan_expired;
    return state;
}

AuthState signedInFrom(const LoginResult &result)
{
    AuthState state;
    state.is_authenticated = true;
    state.user_id = result.id;
    state.name = result.name;
    state.email = result.email;
    state.phone = result.phone;
    state.plan = result.entitlement.plan;
    state.max_devices = result.entitlement.max_devices;
    state.plan_expires_at = result.entitlement.expires_at;
    state.is_plan_expired = result.entitlement.is_expired;
    state.session_cap_minutes = result.entitlement.session_cap_minutes;
    return state;
}

// Fewer fields are filled from an AuthResult: name, email, phone and the session cap keep the
// defaults of AuthState.
AuthState signedInFrom(const AuthResult &result)
{
    AuthState state;
    state.is_authenticated = true;
    state.user_id = result.id;
    state.plan = result.plan;
    state.max_devices = result.max_devices;
    state.plan_expires_at = result.plan_expires_at;
    return state;
}

} // namespace

QCoro::Task<AuthState> AuthStateNotifier::build(Ref ref)
{
    const auto auth = ref.watch(authServiceProvider);
    const auto planCache = ref.read(planCacheServiceProvider);
    // 1. No stored token: nobody is signed in (a failing store fails here).
    if (!co_await auth->isAuthenticated())
        co_return AuthState::signedOut();
    // 2–4. Ask who it is; any failure counts as signed out, token kept.
    try {
        const User user = co_await auth->getCurrentUser();
        // The cache write is inside the try as well, so a standard exception from it also ends as
        // signed out.
        planCache->write(user.plan, user.plan_expires_at);
        co_return signedInFrom(user);
    } catch (const std::exception &) {
        co_return AuthState::signedOut();
    }
}

template<class Operation>
QCoro::Task<> AuthStateNotifier::signIn(Operation operation)
{
    // Kept so that a failure can put the earlier value back beside the error.
    const AsyncValue<AuthState> before = state();
    setState(before.toLoading());
    std::exception_ptr failure;
    try {
        // These pointers stay in the coroutine's frame and keep both services alive while the
        // operation, which receives plain references, is suspended.
        const auto auth = ref().read(authServiceProvider);
        const auto planCache = ref().read(planCacheServiceProvider);
        const AuthState next = co_await operation(*auth, *planCache);
        setState(AsyncValue<AuthState>::data(next));
    } catch (...) {
        failure = std::current_exception();
    }
    // Rethrown only after the error is in the cell, so a caller that catches it already finds the
    // error phase there.
    if (failure) {
        setState(AsyncValue<AuthState>::error(failure, before.value()));
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> AuthStateNotifier::login(QString email, QString password)
{
    // A named operation, never a lambda written in the call: GCC 12
    // destroys a lambda (or a braced aggregate) built in a coroutine's
    // argument list twice, releasing its captured texts once too often.
    auto operation = [email, password](AuthService &auth, PlanCacheService &planCache) -> QCoro::Task<AuthState> {
        const LoginResult result = co_await auth.login(email, password);
        planCache.write(result.entitlement.plan, result.entitlement.expires_at);
        co_return signedInFrom(result);
    };
    co_await signIn(operation);
}

QCoro::Task<> AuthStateNotifier::activateToken(QString accessToken)
{
    // Named for the same reason as in login().
    auto operation = [accessToken](AuthService &auth, PlanCacheService &planCache) -> QCoro::Task<AuthState> {
        const AuthResult result = co_await auth.activateToken(accessToken);
        planCache.write(result.plan, result.plan_expires_at);
        co_return signedInFrom(result);
    };
    co_await signIn(operation);
}

QCoro::Task<> AuthStateNotifier::logout()
{
    const auto auth = ref().read(authServiceProvider);
    // If this throws, the cached plan and the signed-in state stay as they were.
    co_await auth->logout();
    // Clearing comes before invalidating: a re-read of the still filled cache would bring the old
    // plan back.
    ref().read(planCacheServiceProvider)->clear();
    ref().invalidate(cachedPlanProvider);
    setState(AsyncValue<AuthState>::data(AuthState::signedOut()));
}

const FutureProvider<std::optional<CachedPlan>> cachedPlanProvider {QStringLiteral("cachedPlanProvider"),
    [](Ref ref) -> QCoro::Task<std::optional<CachedPlan>> { co_return ref.read(planCacheServiceProvider)->read(); }};

const Provider<PlanTier> planTierProvider {
    QStringLiteral("planTierProvider"), [](Ref ref) {
        const auto auth = ref.watch(authStateProvider);
        const QDateTime now = ref.read(clockProvider)->nowDateTime();
        // Loading and error skip this branch even when an earlier value is kept; the cached plan
        // decides instead.
        if (auth.hasData()) {
            const AuthState &s = *auth.value();
            return effectivePlanTier(s.is_plan_expired, s.plan, s.plan_expires_at, now);
        }
        const auto cached = ref.watch(cachedPlanProvider);
        // The outer optional belongs to AsyncValue and the inner one says whether a plan was
        // cached. The expiry flag is passed as false, leaving the cached date to decide.
        if (cached.hasData() && *cached.value())
            return effectivePlanTier(false, (*cached.value())->plan, (*cached.value())->expires_at, now);
        return PlanTier::free;
    }};

const Provider<bool> isPremiumProvider {
    QStringLiteral("isPremiumProvider"), [](Ref ref) { return ref.watch(planTierProvider) == PlanTier::premium; }};

const Provider<bool> showAdsProvider {
    QStringLiteral("showAdsProvider"), [](Ref ref) { return ref.watch(planTierProvider) == PlanTier::free; }};

const FutureProvider<bool> unclaimedPremiumProvider {
    QStringLiteral("unclaimedPremiumProvider"), [](Ref ref) -> QCoro::Task<bool> {
        // value() also returns the state kept during loading or error. A missing plan compares as
        // empty text and so counts as non-premium, while "Premium" and "premium" both match.
        const auto auth = ref.watch(authStateProvider).value();
        if (!auth || !auth->is_authenticated || auth->plan.value_or(QString()).toLower() == QLatin1String("premium"))
            co_return false;
        co_return co_await ref.read(authServiceProvider)->fetchUnclaimedPremium();
    }};

const StateProvider<bool> unclaimedPremiumDismissedProvider {
    QStringLiteral("unclaimedPremiumDismissedProvider"), [](Ref) { return false; }};

} // namespace vesk
