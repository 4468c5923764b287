/*
 * Drives the home shell's controller without its window and checks how it handles tabs, errors,
 * ads, the soft paywall and the sheet that ends a free session. A Shell puts a fake ads facility
 * and launcher into a provider container, ties a QML engine to it and lets QML create the
 * controller. The tests then act from outside, by setting provider cells, passing the world's time
 * or calling the controller, and read the result from signal spies, the ad counter, the launcher's
 * list or the container. The controller requests a popup by signal; the test stands in for the
 * popup and reports its closing through softPaywallClosed or sessionContinueClosed.
 */
#include "core/bridge/provider_scope.h"
#include "core/providers/ad_providers.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/shell_providers.h"
#include "home_shell_controller.h"
#include "support/cap_world.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

// Shows every ad it is asked to, and counts them.
class CountingFacility : public AdsFacility
{
public:
    class Ad : public FacilityAd
    {
    public:
        // Holds a plain pointer, so the facility has to outlive its ads. Shell sees to that by
        // declaring the facility ahead of the world and the controller.
        explicit Ad(CountingFacility *owner) : m_owner(owner) { }
        // The callbacks are dropped: an ad counts as shown but does not report that it was closed
        // or that it failed.
        void setFullScreenCallbacks(std::function<void()>, std::function<void(QString)>) override { }
        void show() override { ++m_owner->shows; }
        void dispose() override { }

    private:
        CountingFacility *m_owner;
    };
    int shows = 0;
    // Calls back before returning, so consent is settled without a turn of the event loop.
    void requestConsentInfoUpdate(std::function<void()> succeeded, Failed) override { succeeded(); }
    QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() override { co_return std::nullopt; }
    bool canRequestAds() const override { return true; }
    QCoro::Task<> initialize() override { co_return; }
    // Hands over a fresh ad at once, whatever the format or unit. The one counter therefore adds
    // up the ads of all placements.
    void load(Format, const QString &, Loaded loaded, Failed) override { loaded(std::make_shared<Ad>(this)); }
};

// Records the pages the client asks the desktop to open.
class RecordingLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// The resume placement with a 30 second minimum. The tests pick absences on both sides of it: 10 s
// is too short, 31 s and 40 s are long enough.
const QString kResumeOn
    = QStringLiteral("{\"enabled\":true,\"placements\":{\"resume\":true},\"resume_min_background_seconds\":30,"
                     "\"min_interval_seconds\":0}");

// The home shell's controller as the screen creates it, in a world with a
// capped free session, a facility that shows ads and a launcher that records.
struct Shell
{
    // The ad gate is given a function that returns 0.1 every time, so whatever it decides from
    // that number comes out the same on each run.
    explicit Shell(const QString &adConfig = {}, bool startNow = true)
        : facility(std::make_shared<CountingFacility>()),
          launcher(std::make_shared<RecordingLauncher>()),
          world(backend, {},
              {adsFacilityProvider.overrideWithValue(facility), urlLauncherProvider.overrideWithValue(launcher),
                  adGateProvider.overrideWith([] { return std::make_unique<AdGateNotifier>([] { return 0.1; }); })})
    {
        // Has to be stored before the controller exists, or the shell could start on the default
        // configuration. An empty adConfig leaves the key unset, which is how a test asks for the
        // defaults.
        if (!adConfig.isEmpty())
            world.prefs->setString(QString::fromLatin1(AdConfigService::kCacheKey), adConfig);
        // QML creates the controller without arguments, so the engine is its link to the container
        // and must be attached first.
        ProviderScope::attach(&engine, &world.container);
        QQmlComponent component(&engine);
        component.setData("import VeskVPN\nHomeShellController {}\n", QUrl(QStringLiteral("qrc:/shell-test.qml")));
        controller.reset(qobject_cast<HomeShellController *>(component.create()));
        if (startNow)
            start();
    }
    // After the shell's first frame, which a window started hidden draws
    // only once it is shown.
    void start()
    {
        controller->start();
        // Lets the work that start() set going run before a test looks at the result.
        world.settle();
    }
    void lifecycle(AppLifecycleState state) { world.container.set(appLifecycleProvider, state); }
    // The time passes between the two lifecycle changes, so the shell sees an absence of exactly
    // this length.
    void awayFor(std::chrono::seconds seconds)
    {
        lifecycle(AppLifecycleState::paused);
        world.passTime(seconds);
        lifecycle(AppLifecycleState::resumed);
        world.settle();
    }

    // The order of these members matters. They are destroyed from the bottom up: the controller
    // goes before its engine, the engine before the world, and the world before the backend and
    // the fakes it was built with.
    CapBackend backend;
    std::shared_ptr<CountingFacility> facility;
    std::shared_ptr<RecordingLauncher> launcher;
    CapWorld world;
    QQmlEngine engine;
    std::unique_ptr<HomeShellController> controller;
};

} // namespace

// The home shell: tabs, errors, the end of a free session, coming back.
class TestHomeShell : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlySwitchingToHomeOffersTheReturnHomeAd()
    {
        Shell shell;
        shell.controller->selectTab(0); // already there
        QCOMPARE(shell.facility->shows, 0);
        // Leaving home must offer nothing either: the single show counted at the end covers both
        // switches.
        shell.controller->selectTab(2);
        QCOMPARE(shell.controller->tabIndex(), 2);
        shell.controller->selectTab(0);
        QCOMPARE(shell.controller->tabIndex(), 0);
        QCOMPARE(shell.facility->shows, 1);
    }

    // The quick-connect chips and the servers tab, both built when first
    // shown, find the catalogue loaded.
    void theCatalogueLoadsOnceTheShellStarts()
    {
        Shell shell;
        // Asked for by the shell, before anything here reads the cell.
        const auto &seen = shell.backend.requests;
        QTRY_VERIFY(std::any_of(seen.cbegin(), seen.cend(),
            [](const ScriptedBackend::Seen &request) { return request.path == QLatin1String("/api/free/servers"); }));
        QTRY_VERIFY(shell.world.container.read(serversProvider).hasData());
    }

    void aConnectionErrorIsShownOnce()
    {
        Shell shell;
        const auto before = shell.world.container.read(transientMessageProvider).id;
        // Nothing waits after this call, so the controller has to post the message before set()
        // returns.
        shell.world.container.set(connectionErrorProvider, std::optional<QString>(QStringLiteral("Connection failed")));
        const TransientMessage shown = shell.world.container.read(transientMessageProvider);
        QCOMPARE(shown.text, QStringLiteral("Connection failed"));
        // One step up from the id before means one message, not two with the same text.
        QCOMPARE(shown.id, before + 1);
        // The cell is emptied once its error has been shown, so the same error is not left there
        // to be shown again.
        QCOMPARE(shell.world.container.read(connectionErrorProvider), std::nullopt);
    }

    void resumingShowsThePaywallOnlyAfterTheMinimumAway()
    {
        Shell shell(kResumeOn);
        QSignalSpy paywall(shell.controller.get(), &HomeShellController::softPaywallRequested);
        shell.awayFor(10s);
        QCOMPARE(paywall.size(), 0);
        shell.awayFor(31s);
        QCOMPARE(paywall.size(), 1);
        QVERIFY(shell.world.container.read(monetizationSheetOpenProvider));
        // The ad must wait while the paywall is up.
        QCOMPARE(shell.facility->shows, 0);
        shell.controller->softPaywallClosed();
        QTRY_VERIFY(!shell.world.container.read(monetizationSheetOpenProvider));
        QCOMPARE(shell.facility->shows, 1); // the resume placement after it closed
    }

    void theDefaultConfigurationNeverShowsThePaywall()
    {
        Shell shell;
        QSignalSpy paywall(shell.controller.get(), &HomeShellController::softPaywallRequested);
        // Ten times the 30 seconds used elsewhere, so a short absence cannot be why no paywall
        // comes.
        shell.awayFor(5min);
        QCOMPARE(paywall.size(), 0);
    }

    void theEndOfAFreeSessionAsksOnceAndActsOnTheChoice_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<VpnConnectionState>("state");
        QTest::addColumn<int>("pagesOpened");
        QTest::newRow("continue free") << QStringLiteral("continueFree") << VpnConnectionState::connected << 0;
        QTest::newRow("go premium") << QStringLiteral("premium") << VpnConnectionState::disconnected << 1;
        // An empty choice is a sheet closed without picking. Like premium it leaves the tunnel
        // down, but it opens no page.
        QTest::newRow("dismissed") << QString() << VpnConnectionState::disconnected << 0;
    }

    void theEndOfAFreeSessionAsksOnceAndActsOnTheChoice()
    {
        QFETCH(QString, choice);
        QFETCH(VpnConnectionState, state);
        QFETCH(int, pagesOpened);
        Shell shell;
        QSignalSpy sheet(shell.controller.get(), &HomeShellController::sessionContinueSheetRequested);
        shell.world.connectTo(serverFrom(kServerJson));
        shell.world.passTime(90min);
        QTRY_VERIFY(shell.world.limitState().awaitingContinue);
        QCOMPARE(sheet.size(), 1);
        QCOMPARE(shell.facility->shows, 0); // the cap's own disconnect offers no ad
        shell.controller->sessionContinueClosed(choice);
        shell.world.settle();
        // Polled, because continuing free has to bring the tunnel up again.
        QTRY_COMPARE(shell.world.state(), state);
        QVERIFY(!shell.world.limitState().awaitingContinue);
        QCOMPARE(shell.launcher->opened.size(), pagesOpened);
        QVERIFY(!shell.world.container.read(monetizationSheetOpenProvider));
    }

    void theSessionEndingUnderThePaywallOpensNoSheet()
    {
        Shell shell(kResumeOn);
        QSignalSpy sheet(shell.controller.get(), &HomeShellController::sessionContinueSheetRequested);
        shell.world.connectTo(serverFrom(kServerJson));
        shell.awayFor(40s); // the paywall opens
        shell.world.passTime(90min);
        QTRY_VERIFY(shell.world.limitState().awaitingContinue);
        shell.controller->softPaywallClosed();
        shell.world.settle();
        QCOMPARE(sheet.size(), 0);
        // The question stays open in the limit state; only the sheet was held back.
        QVERIFY(shell.world.limitState().awaitingContinue);
    }

    // Ended while the window was hidden: the desktop is told at once, and
    // the sheet opens when the window is shown, not in a window nobody sees.
    void aSessionEndingHiddenAsksWhenTheWindowShows()
    {
        Shell shell(kResumeOn);
        QSignalSpy sheet(shell.controller.get(), &HomeShellController::sessionContinueSheetRequested);
        QSignalSpy paywall(shell.controller.get(), &HomeShellController::softPaywallRequested);
        shell.world.connectTo(serverFrom(kServerJson));
        shell.lifecycle(AppLifecycleState::paused);
        // This one wait both uses up the free session and goes far past the 30 second minimum for
        // the paywall.
        shell.world.passTime(60min);
        QTRY_VERIFY(shell.world.limitState().awaitingContinue);
        QCOMPARE(shell.world.notifications->shown.size(), std::size_t(1));
        QCOMPARE(sheet.size(), 0);

        shell.lifecycle(AppLifecycleState::resumed);
        shell.world.settle();
        QCOMPARE(sheet.size(), 1);
        // The decision comes first: no soft paywall over it, though the
        // window was away long enough for one.
        QCOMPARE(paywall.size(), 0);
        // No time passes in this second round, so only a repeated request for the sheet could show
        // up here.
        shell.lifecycle(AppLifecycleState::paused);
        shell.lifecycle(AppLifecycleState::resumed);
        QCOMPARE(sheet.size(), 1); // asked once
        shell.controller->sessionContinueClosed(QStringLiteral("continueFree"));
        QTRY_COMPARE(shell.world.state(), VpnConnectionState::connected);
    }

    // The client started hidden and the session ended before the window was
    // first shown: the shell, starting then, still asks.
    void aShellStartingAfterTheEndStillAsks()
    {
        // The controller exists but start() has not been called, as with a window that has not
        // drawn its first frame.
        Shell shell({}, false);
        shell.world.connectTo(serverFrom(kServerJson));
        shell.lifecycle(AppLifecycleState::paused);
        shell.world.passTime(60min);
        QTRY_VERIFY(shell.world.limitState().awaitingContinue);
        shell.lifecycle(AppLifecycleState::resumed);
        // Attached after the resume and right before start(), so the one request counted is made
        // by the starting shell.
        QSignalSpy sheet(shell.controller.get(), &HomeShellController::sessionContinueSheetRequested);
        shell.start();
        QCOMPARE(sheet.size(), 1);
        shell.controller->sessionContinueClosed(QString());
        QTRY_VERIFY(!shell.world.limitState().awaitingContinue);
        QCOMPARE(shell.world.state(), VpnConnectionState::disconnected);
    }

    void anOrdinaryDisconnectOffersTheDisconnectAd()
    {
        Shell shell;
        shell.world.connectTo(serverFrom(kServerJson));
        // The counterpart of the cap's own disconnect, after which the count has to stay at 0.
        awaitTask(shell.world.connection().disconnect());
        shell.world.settle();
        QCOMPARE(shell.facility->shows, 1);
    }
};

QTEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
