/*
 * Tests the provider container: caching, recomputing along watched chains, asynchronous phases,
 * notifiers, streams, overrides, families, cycles and disposal. The shared providers form small
 * graphs: baseProvider feeds a doubling cell, which feeds a plus-one cell, while scriptedProvider
 * takes its outcome from a global script. Providers only describe how a value is made; the values
 * live in the container each test creates, so no cell carries over. The globals that the
 * computations read and count in do outlast a container and are reset between tests.
 */
#include "core/providers/provider.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <chrono>
#include <stdexcept>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// A source the test changes by hand; computations read it and count calls.
struct Counter
{
    int builds = 0;
};

// With this start value the chain reads 1, then 1 * 2 = 2, then 2 + 1 = 3, the numbers the tests
// begin from.
const StateProvider<int> baseProvider {QStringLiteral("baseProvider"), [](Ref) { return 1; }};

Counter doubledBuilds;
const Provider<int> doubledProvider {QStringLiteral("doubledProvider"), [](Ref ref) {
                                         // Counting inside the computation lets a test tell a
                                         // cached read from a new run, which the value alone would
                                         // not show.
                                         ++doubledBuilds.builds;
                                         return ref.watch(baseProvider) * 2;
                                     }};

Counter plusOneBuilds;
const Provider<int> plusOneOfDoubledProvider {QStringLiteral("plusOneOfDoubledProvider"), [](Ref ref) {
                                                  ++plusOneBuilds.builds;
                                                  return ref.watch(doubledProvider) + 1;
                                              }};

// A plain variable, not a provider: the container cannot notice a change to it, so a cell that
// read it stays cached until it is invalidated.
int externalValue = 10;
const Provider<int> externalProvider {QStringLiteral("externalProvider"), [](Ref) { return externalValue; }};

// An asynchronous cell whose next outcome the test decides.
struct AsyncScript
{
    bool fail = false;
    int value = 0;
    int runs = 0;
};
AsyncScript script;
const FutureProvider<int> scriptedProvider {QStringLiteral("scriptedProvider"), [](Ref) -> QCoro::Task<int> {
                                                ++script.runs;
                                                // The outcome is copied before the wait, so a run
                                                // keeps what it started with even if the test
                                                // changes the script meanwhile. Otherwise an
                                                // outdated run would return the newer value and
                                                // overlapping runs could not be told apart.
                                                const bool fail = script.fail;
                                                const int value = script.value;
                                                // The pause makes the loading phase visible and lets
                                                // runs overlap.
                                                co_await QCoro::sleepFor(5ms);
                                                if (fail)
                                                    throw std::runtime_error("backend unreachable");
                                                co_return value;
                                            }};

const FutureProvider<int> sumOfScriptedProvider {QStringLiteral("sumOfScriptedProvider"),
    [](Ref ref) -> QCoro::Task<int> { co_return (co_await ref.future(scriptedProvider)) + ref.watch(baseProvider); }};

// build() gives the starting value and increment() changes it in place. A change of baseProvider
// runs build() again, which drops the increments.
class CountNotifier : public Notifier<int>
{
public:
    int build(Ref ref) override { return ref.watch(baseProvider) * 100; }
    void increment() { setState(state() + 1); }
};
const NotifierProvider<CountNotifier> countProvider {QStringLiteral("countProvider")};

using vesk::test::awaitTask;

} // namespace

// Declared ahead so that cycleAProvider's lambda can name it; extern is needed because a const at
// namespace scope is otherwise local to the file and would be a definition. The lambdas run only
// on a read, when both objects exist.
extern const Provider<int> cycleBProvider;
const Provider<int> cycleAProvider {QStringLiteral("cycleA"), [](Ref ref) { return ref.watch(cycleBProvider); }};
const Provider<int> cycleBProvider {QStringLiteral("cycleB"), [](Ref ref) { return ref.watch(cycleAProvider); }};

class TestProviderContainer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this by name before each test function; the exact build and run counts
    // compared below rely on it.
    void init()
    {
        doubledBuilds = {};
        plusOneBuilds = {};
        script = {};
        externalValue = 10;
    }

    void cellIsCreatedOnFirstReadAndThenCached()
    {
        ProviderContainer container;
        // Asking whether a cell exists must not create it.
        QVERIFY(!container.exists(doubledProvider));
        QCOMPARE(container.read(doubledProvider), 2);
        QCOMPARE(container.read(doubledProvider), 2);
        QCOMPARE(doubledBuilds.builds, 1);
    }

    void watchedChangeRecomputesTheWholeChain()
    {
        ProviderContainer container;
        QCOMPARE(container.read(plusOneOfDoubledProvider), 3);
        container.set(baseProvider, 5);
        QCOMPARE(container.read(plusOneOfDoubledProvider), 11);
        // One build for the first read and one after the change, in which 5 became 10 and then 11.
        QCOMPARE(doubledBuilds.builds, 2);
        QCOMPARE(plusOneBuilds.builds, 2);
    }

    void listenersHearRecomputedValuesAtOnce()
    {
        ProviderContainer container;
        QList<int> heard;
        // The final true delivers the current value on subscribing, which puts the 3 at the head
        // of the list. The sets to 2 and 3 then give 5 and 7 with no read in between, so the
        // listener alone drives the recomputing.
        auto subscription = container.listen(
            plusOneOfDoubledProvider, [&](const int *, const int &next) { heard << next; }, true);
        container.set(baseProvider, 2);
        container.set(baseProvider, 3);
        QCOMPARE(heard, (QList<int> {3, 5, 7}));

        subscription.close();
        // Would be heard as 9 if the subscription were still open.
        container.set(baseProvider, 4);
        QCOMPARE(heard.size(), 3);
    }

    void unchangedValueDoesNotRecomputeDependents()
    {
        ProviderContainer container;
        QCOMPARE(container.read(plusOneOfDoubledProvider), 3);
        // Sets the value it already has, so nothing further down may run again.
        container.set(baseProvider, 1);
        QCOMPARE(container.read(plusOneOfDoubledProvider), 3);
        QCOMPARE(plusOneBuilds.builds, 1);
    }

    void invalidateComputesAgainOnNextRead()
    {
        ProviderContainer container;
        QCOMPARE(container.read(externalProvider), 10);
        externalValue = 20;
        QCOMPARE(container.read(externalProvider), 10); // cached until invalidated
        container.invalidate(externalProvider);
        QCOMPARE(container.read(externalProvider), 20);
    }

    void invalidateWithListenerRecomputesAndNotifies()
    {
        ProviderContainer container;
        int heard = 0;
        auto subscription = container.listen(externalProvider, [&](const int *, const int &next) { heard = next; });
        externalValue = 30;
        // No read follows: with a listener attached, invalidating is enough to compute and report
        // the new value.
        container.invalidate(externalProvider);
        QCOMPARE(heard, 30);
    }

    void asyncCellGoesThroughLoadingToValue()
    {
        ProviderContainer container;
        script.value = 7;
        // This read starts the run, so the script has to be set before it.
        QVERIFY(container.read(scriptedProvider).isLoading());
        QCOMPARE(awaitTask(container.future(scriptedProvider)), 7);
        const auto settled = container.read(scriptedProvider);
        QVERIFY(settled.hasData());
        QCOMPARE(*settled.value(), 7);
    }

    void errorPhaseKeepsThePreviousValue()
    {
        ProviderContainer container;
        script.value = 7;
        QCOMPARE(awaitTask(container.future(scriptedProvider)), 7);

        script.fail = true;
        container.invalidate(scriptedProvider);
        // The second run has started but still carries the 7 of the first, so a reader can keep
        // showing it while loading.
        const auto refreshing = container.read(scriptedProvider);
        QVERIFY(refreshing.isLoading());
        QCOMPARE(refreshing.value(), std::optional<int>(7));

        // The exception thrown in the computation comes out of the awaited future, while the cell
        // keeps it as its error phase next to the old value.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(container.future(scriptedProvider)));
        const auto failed = container.read(scriptedProvider);
        QVERIFY(failed.hasError());
        QCOMPARE(failed.errorText(), QStringLiteral("backend unreachable"));
        QCOMPARE(failed.value(), std::optional<int>(7));
    }

    void newerComputationWinsOverAnOlderOneStillRunning()
    {
        ProviderContainer container;
        QList<AsyncValue<int>::Phase> phases;
        // Subscribing starts a run with value 0, and the two invalidations start runs with 1 and 2
        // while it sleeps. Only the last may reach the Data phase, hence the count of 1.
        auto subscription = container.listen(
            scriptedProvider, [&](const AsyncValue<int> *, const AsyncValue<int> &v) { phases << v.phase(); });
        script.value = 1;
        container.invalidate(scriptedProvider); // first run still sleeping
        script.value = 2;
        container.invalidate(scriptedProvider);
        QCOMPARE(awaitTask(container.future(scriptedProvider)), 2);
        QTest::qWait(20); // let the outdated runs finish too
        QCOMPARE(*container.read(scriptedProvider).value(), 2);
        QCOMPARE(phases.count(AsyncValue<int>::Phase::Data), 1);
    }

    void asyncCellWaitsForAndWatchesAnother()
    {
        ProviderContainer container;
        script.value = 40;
        QCOMPARE(awaitTask(container.future(sumOfScriptedProvider)), 41);
        // Only the sum has to be made again: 40 + 2 = 42.
        container.set(baseProvider, 2);
        QCOMPARE(awaitTask(container.future(sumOfScriptedProvider)), 42);
        QCOMPARE(script.runs, 1); // the upstream cell was not asked again
    }

    void notifierOwnsItsValueAndRebuildsOnWatchedChange()
    {
        ProviderContainer container;
        QCOMPARE(container.read(countProvider), 100);
        container.notifier(countProvider).increment();
        container.notifier(countProvider).increment();
        QCOMPARE(container.read(countProvider), 102);
        // The new build gives 2 * 100 = 200; the two increments are gone.
        container.set(baseProvider, 2);
        QCOMPARE(container.read(countProvider), 200);
    }

    void streamCellFollowsItsSink()
    {
        // Empty until the provider first runs and hands over its sink, so the read below has to
        // come before the first add().
        std::optional<StreamSink<QString>> sink;
        const StreamProvider<QString> messages {
            QStringLiteral("messages"), [&](Ref, StreamSink<QString> s) { sink.emplace(s); }};
        ProviderContainer container;
        QVERIFY(container.read(messages).isLoading());
        sink->add(QStringLiteral("first"));
        QCOMPARE(*container.read(messages).value(), QStringLiteral("first"));
        sink->addError(std::make_exception_ptr(std::runtime_error("closed")));
        QVERIFY(container.read(messages).hasError());
        QCOMPARE(*container.read(messages).value(), QStringLiteral("first"));
    }

    void overrideReplacesHowACellIsMade()
    {
        ProviderContainer container({doubledProvider.overrideWithValue(99)});
        QCOMPARE(container.read(doubledProvider), 99);
        // The dependent cell watches the replacement too: 99 + 1 = 100.
        QCOMPARE(container.read(plusOneOfDoubledProvider), 100);
    }

    void familyGivesOneCellPerArgument()
    {
        const ProviderFamily<Provider<QString>, QString> greeting([](const QString &name) {
            // The inner lambda copies name, because the reference parameter ends with this call
            // while the provider lives on.
            return std::make_unique<Provider<QString>>(
                QStringLiteral("greeting(%1)").arg(name), [name](Ref) { return QStringLiteral("hello ") + name; });
        });
        ProviderContainer container;
        // The same argument must give the same provider object, not merely an equal one.
        QCOMPARE(&greeting(QStringLiteral("a")), &greeting(QStringLiteral("a")));
        QCOMPARE(container.read(greeting(QStringLiteral("b"))), QStringLiteral("hello b"));
    }

    void cycleIsReportedInsteadOfOverflowingTheStack()
    {
        ProviderContainer container;
        // Reading A watches B, which watches A again while A is still being computed; the
        // container answers with an exception.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, container.read(cycleAProvider));
    }

    void onDisposeRunsWhenTheComputationIsReplaced()
    {
        // Declared outside the container's scope because the last callback runs while the
        // container is destroyed.
        int disposed = 0;
        const Provider<int> tracked {QStringLiteral("tracked"), [&](Ref ref) {
                                         ref.onDispose([&] { ++disposed; });
                                         return ref.watch(baseProvider);
                                     }};
        {
            ProviderContainer container;
            container.read(tracked);
            container.set(baseProvider, 9);
            QCOMPARE(disposed, 1);
            // Makes sure there is a current computation, with its own callback, for the
            // container's end to dispose.
            container.read(tracked);
        }
        QCOMPARE(disposed, 2); // the container's end disposes the last one
    }
};

// Timers and coroutines need an event loop but no window, so an application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestProviderContainer)
#include "tst_provider_container.moc"
