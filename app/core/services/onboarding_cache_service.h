#pragma once

#include <QString>

#include <memory>

namespace vesk {

class PreferenceStore;

// Whether this user has been through the onboarding slides.
class OnboardingCacheService
{
public:
    static constexpr auto kSeenKey = "seen_onboarding";

    explicit OnboardingCacheService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) { }

    // False when absent. A value that cannot be read counts as not seen
    // (and is logged): showing the slides again is the safe side.
    bool hasSeenOnboarding() const;
    // Throws PreferenceStoreError when the store cannot be written.
    void setSeen();

private:
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace vesk
