/*
 * Decides whether an ad may appear and wires up the services behind that decision. maybeShow thins
 * out the returns to the Home tab and asks canShow, which runs the plan and configuration checks
 * of _canShowSync before the run and frequency limits. It then has the AdService show the ad.
 * After a successful show the frequency service records it, and gated ads also raise the count in
 * the notifier's state.
 */
#include "ad_providers.h"

#include "core/models/plan_tier.h"
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"

#include <QRandomGenerator>

namespace vesk {

AdGateNotifier::AdGateNotifier(std::function<double()> random) : m_random(std::move(random))
{
    // Calling an empty std::function throws, so maybeShow relies on a source being set here.
    if (!m_random)
        m_random = [] { return QRandomGenerator::global()->generateDouble(); };
}

AdGateState AdGateNotifier::build(Ref)
{
    return {};
}

bool AdGateNotifier::_blocksAds(const std::optional<QString> &plan)
{
    return planTierFromString(plan) == PlanTier::premium;
}

bool AdGateNotifier::_canShowSync(AdTrigger trigger, const RemoteAdConfig &config)
{
    const AsyncValue<AuthState> auth = ref().read(authStateProvider);
    // A loading cell refuses ads even when it still holds an earlier value, because the plan may
    // be about to change.
    if (auth.isLoading())
        return false;
    // After a failed sign-in the state from before it still applies.
    if (_blocksAds(auth.valueOr(AuthState::signedOut()).plan))
        return false;
    if (!config.enabled || !config.placements.allows(trigger))
        return false;
    return ref().read(adServiceProvider)->canRequestAds();
}

bool AdGateNotifier::canShow(AdTrigger trigger)
{
    const RemoteAdConfig config = ref().read(remoteAdConfigProvider);
    if (!_canShowSync(trigger, config))
        return false;
    // The end of a session skips the per-run limit and passes 0 as the hourly cap, but the minimum
    // interval still goes to the check.
    const bool expiry = trigger == AdTrigger::sessionExpired;
    if (!expiry && state().sessionCount >= kMaxGatedAdsPerRun)
        return false;
    return ref()
        .read(adFrequencyServiceProvider)
        ->canShowNow(expiry ? 0 : config.frequency_cap_per_hour, config.min_interval_seconds);
}

void AdGateNotifier::maybeShow(AdTrigger trigger)
{
    // A draw of 0.10 goes on and one of 0.25 stops here; other triggers make no draw.
    if (trigger == AdTrigger::returnHome && m_random() >= kReturnHomeShare)
        return;
    if (!canShow(trigger))
        return;
    const auto ads = ref().read(adServiceProvider);
    // Without a ready ad this offer only starts a preload; it adds nothing to the frequency record
    // or the run count.
    if (!ads->showIfAvailable()) {
        ads->preload();
        return;
    }
    ref().read(adFrequencyServiceProvider)->record();
    if (trigger != AdTrigger::sessionExpired)
        setState({ref().read(clockProvider)->now(), state().sessionCount + 1});
}

const Provider<std::shared_ptr<AdsFacility>> adsFacilityProvider {
    QStringLiteral("adsFacilityProvider"), [](Ref) { return std::shared_ptr<AdsFacility>(); }};

const Provider<std::shared_ptr<AdService>> adServiceProvider {QStringLiteral("adServiceProvider"),
    [](Ref ref) { return std::make_shared<AdService>(ref.read(adsFacilityProvider)); }};

const Provider<std::shared_ptr<AdConfigService>> adConfigServiceProvider {
    QStringLiteral("adConfigServiceProvider"), [](Ref ref) {
        return std::make_shared<AdConfigService>(ref.read(apiClientProvider), ref.read(preferenceStoreProvider));
    }};

const FutureProvider<RemoteAdConfig> remoteAdConfigFutureProvider {QStringLiteral("remoteAdConfigFutureProvider"),
    [](Ref ref) -> QCoro::Task<RemoteAdConfig> { co_return ref.read(adConfigServiceProvider)->loadAndRefresh(); }};

// A failed load without an earlier value also yields the defaults, so readers get a configuration
// in every phase.
const Provider<RemoteAdConfig> remoteAdConfigProvider {QStringLiteral("remoteAdConfigProvider"),
    [](Ref ref) { return ref.watch(remoteAdConfigFutureProvider).valueOr(RemoteAdConfig::defaults()); }};

const Provider<std::shared_ptr<AdFrequencyService>> adFrequencyServiceProvider {
    QStringLiteral("adFrequencyServiceProvider"), [](Ref ref) {
        return std::make_shared<AdFrequencyService>(ref.read(preferenceStoreProvider), ref.read(clockProvider));
    }};

const NotifierProvider<AdGateNotifier> adGateProvider {QStringLiteral("adGateProvider")};

const StateProvider<bool> monetizationSheetOpenProvider {
    QStringLiteral("monetizationSheetOpenProvider"), [](Ref) { return false; }};

} // namespace vesk
