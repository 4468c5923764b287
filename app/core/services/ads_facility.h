#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// An ad the facility has loaded.
class FacilityAd
{
public:
    virtual ~FacilityAd() = default;
    virtual void setFullScreenCallbacks(std::function<void()> dismissed, std::function<void(QString)> failedToShow) = 0;
    // Throws when the facility cannot show it.
    virtual void show() = 0;
    virtual void dispose() = 0;
};

// The platform's ads facility with its consent component. The client ships
// none; a platform that has one provides it through adsFacilityProvider.
class AdsFacility
{
public:
    enum class Format { interstitial, rewarded };
    using Loaded = std::function<void(std::shared_ptr<FacilityAd>)>;
    using Failed = std::function<void(QString)>;

    virtual ~AdsFacility() = default;

    virtual void requestConsentInfoUpdate(std::function<void()> succeeded, Failed failed) = 0;
    // The form's error, if it had one.
    virtual QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() = 0;
    virtual bool canRequestAds() const = 0;
    // Throws when initialisation fails.
    virtual QCoro::Task<> initialize() = 0;
    // Answers through exactly one of the callbacks; may throw instead.
    virtual void load(Format format, const QString &unitId, Loaded loaded, Failed failed) = 0;
};

} // namespace vesk
