#pragma once

#include "core/services/ads_facility.h"

#include <memory>

namespace vesk {

// The client's only contact with the ads facility: consent, initialisation,
// one interstitial and one rewarded ad loaded ahead, and showing the
// interstitial when the ad gate asks. Every failure is logged and
// swallowed; without a facility nothing is ever requested or shown.
class AdService
{
public:
    // The ads network's public test units.
    static constexpr auto kInterstitialUnit = "ca-app-pub-3940256099942544/1033173712";
    static constexpr auto kRewardedUnit = "ca-app-pub-3940256099942544/5224354917";

    explicit AdService(std::shared_ptr<AdsFacility> facility) : m_facility(std::move(facility)) { }
    ~AdService() { dispose(); }
    AdService(const AdService &) = delete;
    AdService &operator=(const AdService &) = delete;

    QCoro::Task<> ensureConsentAndInit();
    void preload();
    void preloadRewarded();
    bool showIfAvailable();
    void dispose();

    bool initialised() const { return m_initialised; }
    bool canRequestAds() const { return m_canRequestAds; }

private:
    struct Slot
    {
        std::shared_ptr<FacilityAd> ad;
        // The ad on screen, kept until it is dismissed or fails to show.
        std::shared_ptr<FacilityAd> shown;
        bool loading = false;
    };
    struct Texts
    {
        const char *showFailed;
        const char *loadFailed;
        const char *threw;
    };

    QCoro::Task<> resolveConsent();
    void load(AdsFacility::Format format, Slot &slot, const Texts &texts);
    void forget(Slot &slot, const std::shared_ptr<FacilityAd> &ad);
    void preloadAgain(AdsFacility::Format format);
    AdsFacility &facility() const;

    std::shared_ptr<AdsFacility> m_facility;
    Slot m_interstitial;
    Slot m_rewarded;
    bool m_initialised = false;
    bool m_canRequestAds = false;
    // Callbacks that arrive after the service is gone do nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace vesk
