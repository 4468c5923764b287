#pragma once

#include "core/models/remote_ad_config.h"
#include "core/providers/provider.h"
#include "core/services/ad_config_service.h"
#include "core/services/ad_frequency_service.h"
#include "core/services/ad_service.h"

#include <functional>
#include <optional>

namespace vesk {

// The gate's memory of this run: gated ads shown and when the last one was
// (ads at the end of a free session are not counted).
struct AdGateState
{
    std::optional<LocalTimestamp> lastShownAt;
    int sessionCount = 0;
    friend bool operator==(const AdGateState &, const AdGateState &) = default;
};

// The one gate every ad offer passes: the plan, the remote switches, three
// gated ads per run, the hourly cap, the minimum interval, and a loaded ad.
class AdGateNotifier : public Notifier<AdGateState>
{
public:
    static constexpr int kMaxGatedAdsPerRun = 3;
    // Only this share of the returns to the Home tab reach the gate.
    static constexpr double kReturnHomeShare = 0.25;

    // `random` gives numbers in [0, 1); a fresh default source without one.
    explicit AdGateNotifier(std::function<double()> random = {});

    AdGateState build(Ref ref) override;

    // Offers an ad for the trigger and shows it when every rule allows.
    void maybeShow(AdTrigger trigger);
    bool canShow(AdTrigger trigger);

    bool _canShowSync(AdTrigger trigger, const RemoteAdConfig &config);
    static bool _blocksAds(const std::optional<QString> &plan);

private:
    std::function<double()> m_random;
};

// No ads facility ships with the client: this holds none unless a platform
// provides one.
extern const Provider<std::shared_ptr<AdsFacility>> adsFacilityProvider;
extern const Provider<std::shared_ptr<AdService>> adServiceProvider;
extern const Provider<std::shared_ptr<AdConfigService>> adConfigServiceProvider;
// Computed once per process: the cached configuration (or the defaults).
extern const FutureProvider<RemoteAdConfig> remoteAdConfigFutureProvider;
// The configuration in force: the loaded one, or the defaults until then.
extern const Provider<RemoteAdConfig> remoteAdConfigProvider;
extern const Provider<std::shared_ptr<AdFrequencyService>> adFrequencyServiceProvider;
extern const NotifierProvider<AdGateNotifier> adGateProvider;
// True while the soft paywall or the session-continue sheet is shown.
extern const StateProvider<bool> monetizationSheetOpenProvider;

} // namespace vesk
