/*
 * Checks how advertising is configured, limited and shown, without waiting for real time or using
 * a real ad supplier. World wires a provider container to a scripted backend, a temporary
 * preference file, a clock moved by hand and a FakeFacility, and the tests drive the services they
 * read from that container. An offer made to the gate ends, if it is let through, as a count in
 * the facility, which the tests compare. Tests that need a loaded ad call startAds first. The last
 * two tests use AdService directly, without a World.
 */
#include "core/models/json_reader.h"
#include "core/providers/ad_providers.h"
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/services/api_client.h"
#include "core/services/secure_store.h"
#include "support/await_task.h"
#include "support/fake_clock.h"
#include "support/scripted_backend.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;
using vesk::test::FakeClock;

namespace {

// Text that does not parse gives an empty object, not an error, so a typing mistake in a row's
// JSON would read like the row with the defaults.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// An ads facility that does what the test says and counts what it is asked.
class FakeFacility : public AdsFacility
{
public:
    // Reports back to the facility through a plain pointer, so the facility must outlive its ads.
    // The callbacks are only stored here: showing an ad does not end it, the test does that with
    // dismiss().
    class Ad : public FacilityAd
    {
    public:
        explicit Ad(FakeFacility *facility) : m_facility(facility) { }
        void setFullScreenCallbacks(std::function<void()> dismissed, std::function<void(QString)> failed) override
        {
            m_dismissed = std::move(dismissed);
            m_failed = std::move(failed);
        }
        void show() override { ++m_facility->shows; }
        void dispose() override { ++m_facility->disposed; }
        // Needs setFullScreenCallbacks to have been called before, as an empty std::function
        // throws when called.
        void dismiss() { m_dismissed(); }

    private:
        FakeFacility *m_facility;
        std::function<void()> m_dismissed;
        std::function<void(QString)> m_failed;
    };

    bool consentUpdateFails = false;
    bool consentGiven = true;
    // Counted down by initialize(): with 1, the first call fails and the second succeeds.
    int initialisationsToFail = 0;
    // When false, load() keeps its callback in pendingLoaded and the test decides when the ad
    // arrives.
    bool answerLoadsAtOnce = true;
    int loads = 0;
    int shows = 0;
    int disposed = 0;
    std::shared_ptr<Ad> lastAd;
    Loaded pendingLoaded;

    // Answers before it returns, so the caller must cope with a callback that runs inside its own
    // call.
    void requestConsentInfoUpdate(std::function<void()> succeeded, Failed failed) override
    {
        if (consentUpdateFails) {
            failed(QStringLiteral("no network"));
            succeeded(); // a late second answer must not count
        } else {
            succeeded();
        }
    }
    QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() override { co_return std::nullopt; }
    bool canRequestAds() const override { return consentGiven; }
    // Being a coroutine, it hands the exception to whoever awaits the task; the call itself does
    // not throw.
    QCoro::Task<> initialize() override
    {
        if (initialisationsToFail > 0) {
            --initialisationsToFail;
            throw std::runtime_error("facility down");
        }
        co_return;
    }
    // The count and lastAd are set before the callback runs, so code reached from it already sees
    // the new ad. The failure callback is ignored: a load here succeeds or stays open.
    void load(Format, const QString &, Loaded loaded, Failed) override
    {
        ++loads;
        lastAd = std::make_shared<Ad>(this);
        if (answerLoadsAtOnce)
            loaded(lastAd);
        else
            pendingLoaded = loaded;
    }
};

// The gate's world: a preference file, a clock the test moves, a backend
// that serves the ad configuration, and a facility the test controls.
struct World
{
    // The random number is fixed so that the gate's draw is repeatable. With the default 0.1 an
    // offer on returning home is let through; with 0.25 it is not. The overrides must be in place
    // when the container is built, so that the services read from it get these objects.
    explicit World(double random = 0.1)
        : prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          clock(std::make_shared<FakeClock>()),
          facility(std::make_shared<FakeFacility>()),
          api(std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl(), std::chrono::milliseconds(3000), {},
                                              std::chrono::milliseconds(3000)},
              SecureStore::memoryOnly())),
          container({apiClientProvider.overrideWithValue(api), preferenceStoreProvider.overrideWithValue(prefs),
              clockProvider.overrideWithValue(clock), adsFacilityProvider.overrideWithValue(facility),
              adGateProvider.overrideWith(
                  [random] { return std::make_unique<AdGateNotifier>([random] { return random; }); })})
    {
    }

    // The order matters: the auth state is settled first, then consent and initialisation, and
    // only then is an ad requested. With the fake's default settings an ad is loaded when this
    // returns.
    void startAds()
    {
        awaitTask(container.future(authStateProvider));
        auto ads = container.read(adServiceProvider);
        awaitTask(ads->ensureConsentAndInit());
        ads->preload();
    }
    AdGateNotifier &gate() { return container.notifier(adGateProvider); }

    // The order of the members is part of the setup: backend and dir come before prefs and api,
    // whose initialisers ask them for an address and a path. The container comes last, so it is
    // destroyed first, while what it was given still exists.
    test::ScriptedBackend backend;
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeFacility> facility;
    std::shared_ptr<ApiClient> api;
    ProviderContainer container;
};

} // namespace

// Lets AdTrigger be the type of a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vesk::AdTrigger)

// The remote ad configuration, the frequency cap and the gate.
class TestAds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A missing or null key takes its default, and so do placements that are not an object. A
    // single value of the wrong type makes the whole document unreadable: "5" is not taken as 5.
    // In the unreadable rows the last three columns are fillers that are not looked at.
    void readingTheConfiguration_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("disconnectPlacement");
        QTest::addColumn<qint64>("perHour");
        QTest::newRow("empty: the defaults") << QByteArray("{}") << true << true << true << qint64(5);
        QTest::newRow("nulls take defaults")
            << QByteArray(R"({"enabled":null,"frequency_cap_per_hour":null})") << true << true << true << qint64(5);
        QTest::newRow("switched off") << QByteArray(R"({"enabled":false})") << true << false << true << qint64(5);
        QTest::newRow("placements not an object")
            << QByteArray(R"({"placements":"x","frequency_cap_per_hour":2})") << true << true << true << qint64(2);
        QTest::newRow("one placement off")
            << QByteArray(R"({"placements":{"disconnect":false}})") << true << true << false << qint64(5);
        QTest::newRow("a text where a number belongs")
            << QByteArray(R"({"frequency_cap_per_hour":"5"})") << false << false << false << qint64(0);
        QTest::newRow("a text where a switch belongs")
            << QByteArray(R"({"placements":{"resume":"yes"}})") << false << false << false << qint64(0);
    }

    // The readable rows are also written out and read again, so toJson and fromJson must agree on
    // the keys, including those that were null or missing in the row.
    void readingTheConfiguration()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, RemoteAdConfig::fromJson(parse(json)));
            return;
        }
        QFETCH(bool, enabled);
        QFETCH(bool, disconnectPlacement);
        QFETCH(qint64, perHour);
        const RemoteAdConfig config = RemoteAdConfig::fromJson(parse(json));
        QCOMPARE(config.enabled, enabled);
        QCOMPARE(config.placements.disconnect, disconnectPlacement);
        QCOMPARE(config.frequency_cap_per_hour, perHour);
        // Written back with every key, it reads the same.
        QCOMPARE(config.toJson().keys().size(), 5);
        QCOMPARE(config.toJson().value(QStringLiteral("placements")).toObject().keys().size(), 5);
        QCOMPARE(RemoteAdConfig::fromJson(config.toJson()), config);
    }

    // The preference file is new and the backend answers 503, so neither source can supply a
    // configuration. The values are then spelled out one by one, so that a changed default shows
    // up here.
    void withoutCacheOrNetworkTheDefaultsApply()
    {
        World w;
        w.backend.defaultReply = {503, "{}"};
        const RemoteAdConfig config = w.container.read(adConfigServiceProvider)->loadAndRefresh();
        QCOMPARE(config, RemoteAdConfig::defaults());
        QVERIFY(config.enabled && config.placements.disconnect && config.placements.return_home);
        QVERIFY(config.placements.session_expiry && !config.placements.resume && !config.placements.stats_native);
        QCOMPARE(config.min_interval_seconds, qint64(90));
        QCOMPARE(config.resume_min_background_seconds, qint64(30));
    }

    // loadAndRefresh returns at once with what is cached, or the defaults, and fetches in the
    // background for the following call. That is why the first call still gives the defaults
    // although the backend already says enabled is false.
    void aFetchedConfigurationAppliesFromTheNextRun()
    {
        World w;
        w.backend.on("GET /api/ad-config", 200, R"({"data":{"enabled":false}})");
        auto service = w.container.read(adConfigServiceProvider);
        QCOMPARE(service->loadAndRefresh(), RemoteAdConfig::defaults()); // this run: what was cached
        // The refresh runs on the event loop, so the test keeps the loop turning until the answer
        // is in the cache.
        QTRY_VERIFY(service->_readCached().has_value());
        QVERIFY(!service->loadAndRefresh().enabled); // the next run's value

        // A broken document leaves the cache as it was.
        w.backend.on("GET /api/ad-config", 200, R"({"data":{"frequency_cap_per_hour":"5"}})");
        // Awaited directly: otherwise the check below could pass merely because the answer had not
        // come yet.
        awaitTask(service->_refresh());
        QVERIFY(!service->_readCached()->enabled);
        // So does an answer without data, and a cache that cannot be read
        // counts as none.
        w.backend.on("GET /api/ad-config", 200, R"({"ok":true})");
        awaitTask(service->_refresh());
        QVERIFY(!service->_readCached()->enabled);
        // Written past the service, straight into its preference entry, to stand for a damaged
        // file.
        w.prefs->setString(QString::fromLatin1(AdConfigService::kCacheKey), QStringLiteral("{not json"));
        QVERIFY(!service->_readCached().has_value());
    }

    // The impressions fall at 0, 90, 180, 270 and 360 s, and the loop ends at 450 s. The last one
    // is then exactly 90 s old, so the interval no longer refuses and the cap of 5 is what does.
    void theHourlyCapAndTheInterval()
    {
        World w;
        auto frequency = w.container.read(adFrequencyServiceProvider);
        for (int i = 0; i < 5; ++i) {
            QVERIFY(frequency->canShowNow(5, 90));
            frequency->record();
            w.clock->advance(std::chrono::seconds(89));
            QVERIFY(!frequency->canShowNow(5, 90)); // 89 s after the last
            w.clock->advance(std::chrono::seconds(1));
        }
        QVERIFY(!frequency->canShowNow(5, 90)); // a sixth in the hour
        QVERIFY(frequency->canShowNow(0, 90)); // a cap of 0 is off
        // The oldest leaves the hour exactly an hour after it was shown.
        w.clock->advance(std::chrono::seconds(3600 - 5 * 90 - 1));
        QVERIFY(!frequency->canShowNow(5, 90));
        w.clock->advance(std::chrono::seconds(1));
        QVERIFY(frequency->canShowNow(5, 90));
    }

    // Of the three entries only the real time stamp is kept. It is the present moment, so the 90 s
    // interval refuses the next ad, which shows that the entry still counts. Text that is not JSON
    // at all gives an empty list, and ads are allowed again.
    void aBrokenImpressionEntryIsDroppedAlone()
    {
        World w;
        auto frequency = w.container.read(adFrequencyServiceProvider);
        const QString now = w.clock->now().toIsoString();
        w.prefs->setString(QString::fromLatin1(AdFrequencyService::kTimestampsKey),
            QStringLiteral(R"(["yesterday-ish", 12, "%1"])").arg(now));
        QCOMPARE(frequency->_loadTimestamps().size(), 1);
        QVERIFY(!frequency->canShowNow(5, 90));
        w.prefs->setString(QString::fromLatin1(AdFrequencyService::kTimestampsKey), QStringLiteral("{oops"));
        QVERIFY(frequency->_loadTimestamps().isEmpty());
        QVERIFY(frequency->canShowNow(5, 90));
    }

    void threeGatedAdsPerRun_data()
    {
        QTest::addColumn<AdTrigger>("trigger");
        QTest::newRow("disconnect") << AdTrigger::disconnect;
        QTest::newRow("return home") << AdTrigger::returnHome;
    }

    // Three impressions stay below the hourly cap of 5, and 91 s clears the default interval of 90
    // s. The fourth offer is therefore refused by the count for the run and by nothing else.
    void threeGatedAdsPerRun()
    {
        QFETCH(AdTrigger, trigger);
        World w;
        w.startAds();
        for (int i = 0; i < 3; ++i) {
            w.gate().maybeShow(trigger);
            QCOMPARE(w.facility->shows, i + 1);
            w.facility->lastAd->dismiss(); // a new one loads at once
            w.clock->advance(std::chrono::seconds(91));
        }
        QCOMPARE(w.gate().state().sessionCount, 3);
        w.gate().maybeShow(trigger);
        QCOMPARE(w.facility->shows, 3);
        // The end of a free session is not counted and still shows.
        w.gate().maybeShow(AdTrigger::sessionExpired);
        QCOMPARE(w.facility->shows, 4);
        QCOMPARE(w.gate().state().sessionCount, 3);
    }

    // The impressions are recorded directly, so the gate's own count stays at 0 and cannot be the
    // reason for a refusal. At 500 s the last one is 100 s old: the interval is met, the cap of 5
    // is reached, and only the disconnect ad is held back. One more impression starts the interval
    // again and stops session expiry too.
    void sessionExpiryIgnoresTheHourlyCapButNotTheInterval()
    {
        World w;
        w.startAds();
        auto frequency = w.container.read(adFrequencyServiceProvider);
        for (int i = 0; i < 5; ++i) {
            frequency->record();
            w.clock->advance(std::chrono::seconds(100));
        }
        QVERIFY(!w.gate().canShow(AdTrigger::disconnect));
        QVERIFY(w.gate().canShow(AdTrigger::sessionExpired));
        frequency->record();
        QVERIFY(!w.gate().canShow(AdTrigger::sessionExpired));
    }

    // An ad is loaded and no limit is reached, so the draw of 0.25 alone keeps the ad away.
    void mostReturnsHomeNeverReachTheGate()
    {
        World w(0.25);
        w.startAds();
        w.gate().maybeShow(AdTrigger::returnHome);
        QCOMPARE(w.facility->shows, 0);
    }

    void premiumOrNoConsentOrNoAdMeansNoAd()
    {
        {
            World w;
            // Must be set before startAds: without consent the preload in there may not even ask
            // for an ad.
            w.facility->consentGiven = false;
            w.startAds();
            QCOMPARE(w.facility->loads, 0);
            w.gate().maybeShow(AdTrigger::disconnect);
            QCOMPARE(w.facility->shows, 0);
        }
        {
            // No ad loaded: the offer fails quietly, nothing is counted and
            // a new ad is asked for.
            World w;
            // The request is made and counted, but its callback is held back, which leaves the
            // service in its loading state.
            w.facility->answerLoadsAtOnce = false;
            w.startAds();
            QCOMPARE(w.facility->loads, 1);
            w.gate().maybeShow(AdTrigger::disconnect);
            QCOMPARE(w.facility->shows, 0);
            QCOMPARE(w.gate().state().sessionCount, 0);
            QVERIFY(w.container.read(adFrequencyServiceProvider)->_loadTimestamps().isEmpty());
            QCOMPARE(w.facility->loads, 1); // still loading: no second request
            // The late ad arrives. The failed offer above left no impression behind, so neither
            // interval nor cap stops the next one.
            w.facility->pendingLoaded(w.facility->lastAd);
            w.gate().maybeShow(AdTrigger::disconnect);
            QCOMPARE(w.facility->shows, 1);
        }
        // The plan name is compared without regard to case, and an unknown plan does not block
        // ads.
        QVERIFY(AdGateNotifier::_blocksAds(QStringLiteral("PREMIUM")));
        QVERIFY(AdGateNotifier::_blocksAds(QStringLiteral("Premium")));
        QVERIFY(!AdGateNotifier::_blocksAds(QStringLiteral("free")));
        QVERIFY(!AdGateNotifier::_blocksAds(std::nullopt));
    }

    // A null facility is a valid state: the calls must complete and report that nothing was
    // initialised or shown.
    void theWrapperWithoutAFacilityDoesNothing()
    {
        AdService ads(nullptr);
        awaitTask(ads.ensureConsentAndInit());
        QVERIFY(!ads.initialised());
        ads.preload();
        QVERIFY(!ads.showIfAvailable());
    }

    // The first attempt meets both faults: the consent update fails, with a second answer after
    // it, and initialisation throws. Neither may escape ensureConsentAndInit. The second attempt
    // initialises although the consent update still fails, so the two outcomes are kept apart.
    void aFailedInitialisationIsRetriedAndAFailedConsentUpdateEndsTheWaitOnce()
    {
        auto facility = std::make_shared<FakeFacility>();
        facility->initialisationsToFail = 1;
        facility->consentUpdateFails = true;
        AdService ads(facility);
        awaitTask(ads.ensureConsentAndInit());
        QVERIFY(!ads.initialised());
        awaitTask(ads.ensureConsentAndInit());
        QVERIFY(ads.initialised());
        QVERIFY(!ads.canRequestAds()); // the update failed: consent stays unknown
        facility->consentUpdateFails = false;
        // A second service on the same facility, whose consent update now succeeds. The first
        // service never preloaded, so the load counted below is this one's.
        AdService again(facility);
        awaitTask(again.ensureConsentAndInit());
        QVERIFY(again.canRequestAds());
        again.preload();
        again.preload(); // one ad at a time
        QCOMPARE(facility->loads, 1);
    }
};

// Supplies main(). The class is declared in a source file, so its moc output has to be included
// after it.
QTEST_MAIN(TestAds)
#include "tst_ads.moc"
