/*
 * Takes ads from consent through initialisation and loading to display. ensureConsentAndInit() has
 * to come first, because loading and showing do nothing until both m_initialised and
 * m_canRequestAds are set. A loaded ad waits in its slot's `ad`, moves to `shown` when displayed,
 * and is disposed when dismissed or failed, after which the next one is loaded. Coroutines and
 * load callbacks hold a weak pointer to m_alive and test it before touching members, since they
 * can outlive the service.
 */
#include "ad_service.h"

#include "core/providers/async_value.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QPromise>

#include <stdexcept>

namespace vesk {

namespace {

void log(const char *text, const QString &error)
{
    qDebug().noquote() << QString::fromLatin1(text) + error;
}

// The order is show, load, preload, matching the fields of Texts that these are copied into.
const char *kInterstitialTexts[]
    = {"AdService: show failed: ", "AdService: load failed: ", "AdService: preload threw: "};
const char *kRewardedTexts[]
    = {"AdService: rewarded show failed: ", "AdService: rewarded load failed: ", "AdService: preloadRewarded threw: "};

// The consent update answers through one of two callbacks; the first one
// ends the wait. The future holds the failure's message, if any.
QFuture<std::optional<QString>> consentUpdate(AdsFacility &facility)
{
    // Both the promise and the flag are shared because each callback holds its own copy of
    // `answer`; QPromise itself cannot be copied, and a separate flag per copy would let both
    // answers through.
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    auto answered = std::make_shared<bool>(false);
    promise->start();
    const auto answer = [promise, answered](std::optional<QString> failure) {
        if (std::exchange(*answered, true))
            return;
        promise->addResult(std::move(failure));
        promise->finish();
    };
    facility.requestConsentInfoUpdate([answer] { answer(std::nullopt); },
        [answer](QString message) {
            log("AdService: consent update error: ", message);
            answer(std::move(message));
        });
    return promise->future();
}

} // namespace

// Throws when there is no facility; the try blocks in ensureConsentAndInit() and load() turn that
// into a log line.
AdsFacility &AdService::facility() const
{
    if (!m_facility)
        throw std::runtime_error("no ads facility on this platform");
    return *m_facility;
}

QCoro::Task<> AdService::ensureConsentAndInit()
{
    if (m_initialised)
        co_return;
    std::weak_ptr<int> alive = m_alive;
    std::exception_ptr failure;
    try {
        co_await resolveConsent();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    if (failure)
        log("AdService: consent resolution failed: ", describeError(failure));
    // Failed consent does not stop initialisation. The variable is cleared so that the earlier
    // error is not taken for one from initialize().
    failure = nullptr;
    try {
        co_await facility().initialize();
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    // The flag is set on success alone, so after a failed initialisation a later call tries again.
    if (failure)
        log("AdService: SDK initialization failed: ", describeError(failure));
    else
        m_initialised = true;
}

QCoro::Task<> AdService::resolveConsent()
{
    std::weak_ptr<int> alive = m_alive;
    const std::optional<QString> updateFailure = co_await consentUpdate(facility());
    // An update failure was already logged by consentUpdate(); returning here leaves
    // m_canRequestAds unchanged.
    if (alive.expired() || updateFailure)
        co_return;
    const std::optional<QString> formError = co_await facility().loadAndShowConsentFormIfRequired();
    if (alive.expired())
        co_return;
    // A form error is not final: the facility is still asked whether ads may be requested.
    if (formError)
        log("AdService: consent form error: ", *formError);
    m_canRequestAds = facility().canRequestAds();
}

void AdService::preload()
{
    load(AdsFacility::Format::interstitial, m_interstitial,
        {kInterstitialTexts[0], kInterstitialTexts[1], kInterstitialTexts[2]});
}

void AdService::preloadRewarded()
{
    load(AdsFacility::Format::rewarded, m_rewarded, {kRewardedTexts[0], kRewardedTexts[1], kRewardedTexts[2]});
}

void AdService::load(AdsFacility::Format format, Slot &slot, const Texts &texts)
{
    // At most one ad per slot is loading or waiting. An ad on screen does not count, so its
    // successor can be loaded meanwhile.
    if (!m_initialised || !m_canRequestAds || slot.loading || slot.ad)
        return;
    slot.loading = true;
    std::weak_ptr<int> alive = m_alive;
    const auto loaded = [this, alive, format, &slot, texts](std::shared_ptr<FacilityAd> ad) {
        if (alive.expired())
            return;
        slot.loading = false;
        // The ad's own callbacks get a weak pointer, because a strong one held inside the ad would
        // keep it alive forever.
        const std::weak_ptr<FacilityAd> weakAd = ad;
        ad->setFullScreenCallbacks(
            [this, alive, format, &slot, weakAd] {
                if (alive.expired())
                    return;
                // The slot is cleared before reloading; if this ad were still in slot.ad, load()
                // would return at once.
                forget(slot, weakAd.lock());
                preloadAgain(format);
            },
            [this, alive, format, &slot, weakAd, texts](QString error) {
                if (alive.expired())
                    return;
                log(texts.showFailed, error);
                forget(slot, weakAd.lock());
                preloadAgain(format);
            });
        slot.ad = std::move(ad);
    };
    const auto failed = [alive, &slot, texts](QString error) {
        if (alive.expired())
            return;
        log(texts.loadFailed, error);
        slot.loading = false;
        slot.ad.reset();
    };
    try {
        const QString unit
            = QString::fromLatin1(format == AdsFacility::Format::interstitial ? kInterstitialUnit : kRewardedUnit);
        facility().load(format, unit, loaded, failed);
    } catch (const std::exception &e) {
        // A load that throws may never call back, so `loading` is cleared here; left set, it would
        // block every later load of this format.
        log(texts.threw, QString::fromUtf8(e.what()));
        slot.loading = false;
    }
}

// Disposes a shown ad that is done, whether or not it is still in its slot.
void AdService::forget(Slot &slot, const std::shared_ptr<FacilityAd> &ad)
{
    // The weak pointer gives null once the ad has been released, and then there is nothing left to
    // dispose.
    if (!ad)
        return;
    ad->dispose();
    // The slot may already hold a newer ad while the old one was on screen, so each pointer is
    // cleared only if it is this ad.
    if (slot.ad == ad)
        slot.ad.reset();
    if (slot.shown == ad)
        slot.shown.reset();
}

void AdService::preloadAgain(AdsFacility::Format format)
{
    if (format == AdsFacility::Format::interstitial)
        preload();
    else
        preloadRewarded();
}

bool AdService::showIfAvailable()
{
    if (!m_initialised || !m_canRequestAds || !m_interstitial.ad)
        return false;
    std::shared_ptr<FacilityAd> ad = std::move(m_interstitial.ad);
    m_interstitial.ad.reset();
    // Moved to `shown` before show() runs, so a callback fired from inside show() finds it there;
    // the local pointer keeps the ad alive meanwhile.
    m_interstitial.shown = ad;
    try {
        ad->show();
        return true;
    } catch (const std::exception &e) {
        // An ad that throws is dropped and no new one is loaded here, so the slot stays empty
        // until the next preload().
        log("AdService: show threw: ", QString::fromUtf8(e.what()));
        m_interstitial.shown.reset();
        ad->dispose();
        return false;
    }
}

void AdService::dispose()
{
    // Releases waiting and displayed ads of both formats and leaves the pointers null, so the
    // destructor's call after an explicit one has nothing to dispose twice.
    for (Slot *slot : {&m_interstitial, &m_rewarded}) {
        for (auto *ad : {&slot->ad, &slot->shown}) {
            if (*ad)
                (*ad)->dispose();
            ad->reset();
        }
        slot->loading = false;
    }
}

} // namespace vesk
