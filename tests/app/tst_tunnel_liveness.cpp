#include "core/services/tunnel_liveness_monitor.h"
#include "core/services/tunnel_liveness_watch.h"
#include "support/fake_clock.h"

#include <QTest>

#include <stdexcept>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// One reading every two seconds, as the owner takes them: how many bytes
// each direction grew by since the one before, and how old the handshake is
// (a negative age: none yet). A step of rx -1 starts a new device, its
// counters from zero.
struct Step
{
    qint64 rx = 0;
    qint64 tx = 0;
    int seconds = 2;
};

using Steps = QList<Step>;

// `count` steps of the same kind.
Steps repeat(Step step, int count)
{
    return Steps(count, step);
}

constexpr qint64 kData = 1400;
constexpr qint64 kKeepalive = 32;

// A tunnel whose counters the test sets; each reading is counted, and may
// fail or take a while on the test's clock.
class TrafficDriver : public TunnelDriver
{
public:
    explicit TrafficDriver(std::shared_ptr<test::FakeClock> clock) : m_clock(std::move(clock)) { }

    QCoro::Task<> connect(QString) override { co_return; }
    QCoro::Task<> disconnect() override { co_return; }
    QCoro::Task<bool> isRunning() override { co_return true; }
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override
    {
        ++readings;
        if (takes > Clock::Duration::zero())
            co_await m_clock->sleep(takes);
        if (fails)
            throw std::runtime_error("no channel");
        co_return current;
    }

    std::optional<TunnelTraffic> current = TunnelTraffic {0, 0, std::nullopt};
    int readings = 0;
    bool fails = false;
    Clock::Duration takes {0};

private:
    std::shared_ptr<test::FakeClock> m_clock;
};

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestTunnelLiveness : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verdicts_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("handshakeAge"); // seconds at the start, -1: none
        QTest::addColumn<int>("deadAfter"); // seconds of readings until found dead, -1: never
        QTest::addColumn<int>("reason"); // when found dead
        const int unanswered = int(TunnelLivenessWatch::Reason::Unanswered);
        const int stale = int(TunnelLivenessWatch::Reason::StaleHandshake);
        const int none = int(TunnelLivenessWatch::Reason::None);

        QTest::newRow("flowing both ways") << repeat({kData, kData}, 300) << 5 << -1 << none;
        // One way, a live peer: its keepalive comes 10 s after our send, seen
        // up to 2.5 s (and a round trip) late; here in the reading 14 s
        // after the first one that showed the send, the latest that counts.
        Steps oneWay;
        for (int i = 0; i < 40; ++i)
            oneWay << repeat({0, kData}, 7) << Step {kKeepalive, kData};
        QTest::newRow("sending one way, a keepalive back every 16 s") << oneWay << 5 << -1 << none;
        QTest::newRow("one way, the keepalive a reading late")
            << repeat({kData, kData}, 5) + repeat({0, kData}, 8) + Steps {Step {kKeepalive, kData}} << 5 << 10 + 16
            << unanswered;
        QTest::newRow("tx grows, rx flat: dead 16 s after the last answer")
            << repeat({kData, kData}, 5) + repeat({0, kData}, 20) << 5 << 10 + 16 << unanswered;
        QTest::newRow("unanswered for 12 s is not yet dead")
            << repeat({kData, kData}, 5) + repeat({0, kData}, 7) + repeat({kData, kData}, 50) << 5 << -1 << none;
        QTest::newRow("idle for ten minutes") << repeat({0, 0}, 300) << 5 << -1 << none;
        // Our own persistent keepalive every 25 s gets no answer, by design.
        Steps keepalives;
        for (int i = 0; i < 40; ++i)
            keepalives << repeat({0, 0}, 12) << Step {0, kKeepalive, 1};
        QTest::newRow("idle, our keepalives unanswered") << keepalives << 5 << -1 << none;
        QTest::newRow("a new device: counters start again")
            << repeat({kData, kData}, 5) + Steps {Step {-1, 0}} + repeat({kData, kData}, 20) << 5 << -1 << none;
        QTest::newRow("a new device, then silence")
            << repeat({kData, kData}, 5) + Steps {Step {-1, 0}} + repeat({0, kData}, 20) << 5 << 12 + 16 << unanswered;
        QTest::newRow("handshake stale while sending") << repeat({kData, kData}, 5) << 269 << 2 << stale;
        QTest::newRow("handshake stale while idle") << repeat({0, 0}, 60) << 400 << -1 << none;
        QTest::newRow("no handshake yet, nothing back") << repeat({0, 148}, 20) << -1 << 2 + 14 << unanswered;
        QTest::newRow("answered again after a silence")
            << repeat({0, kData}, 10) + repeat({kData, kData}, 100) << 5 << 16 << unanswered;
    }

    void verdicts()
    {
        QFETCH(Steps, steps);
        QFETCH(int, handshakeAge);
        QFETCH(int, deadAfter);
        QFETCH(int, reason);
        auto clock = std::make_shared<test::FakeClock>();
        TunnelLivenessWatch watch(clock);
        const auto nowSeconds
            = [&] { return std::chrono::duration_cast<std::chrono::seconds>(clock->now().sinceEpoch()); };
        // The handshake renews every 2 minutes while the peer answers.
        std::optional<std::chrono::seconds> handshake;
        if (handshakeAge >= 0)
            handshake = nowSeconds() - std::chrono::seconds(handshakeAge);
        TunnelTraffic traffic {1000, 1000, handshake};
        QCOMPARE(watch.add(traffic), TunnelLivenessWatch::Verdict::Alive);
        int elapsed = 0;
        std::optional<int> foundDead;
        for (const Step &step : steps) {
            clock->advance(std::chrono::seconds(step.seconds));
            elapsed += step.seconds;
            if (step.rx < 0) {
                traffic = TunnelTraffic {0, 0, nowSeconds()};
            } else {
                traffic.rxBytes += step.rx;
                traffic.txBytes += step.tx;
                if (step.rx > 0 && handshakeAge < 200 && traffic.lastHandshake
                    && nowSeconds() - *traffic.lastHandshake >= 120s)
                    traffic.lastHandshake = nowSeconds();
            }
            const auto verdict = watch.add(traffic);
            if (verdict == TunnelLivenessWatch::Verdict::Dead && !foundDead) {
                foundDead = elapsed;
                QCOMPARE(int(watch.reason()), reason);
            }
        }
        QCOMPARE(foundDead.value_or(-1), deadAfter);
        if (!foundDead)
            QCOMPARE(int(watch.reason()), reason);
        const bool endsAnswered = !steps.isEmpty() && steps.last().rx > 0;
        if (endsAnswered && handshakeAge < 200)
            QCOMPARE(watch.verdict(), TunnelLivenessWatch::Verdict::Alive); // answered again: alive again
    }

    // The monitor reads at the start, every 2 s and at once when asked;
    // tells once; a failed reading is no news; a stop silences it.
    void monitorReadsAndTellsOnce()
    {
        auto clock = std::make_shared<test::FakeClock>();
        auto driver = std::make_shared<TrafficDriver>(clock);
        TunnelLivenessMonitor monitor(std::make_shared<TunnelService>(driver), clock);
        QList<TunnelLivenessWatch::Reason> told;
        monitor.start([&](TunnelLivenessWatch::Reason reason) { told << reason; });
        QCOMPARE(driver->readings, 1);
        clock->advance(10s);
        QCOMPARE(driver->readings, 6);
        monitor.checkNow(); // a resume
        QCOMPARE(driver->readings, 7);

        // Sending, nothing back: told once, 14 s after the first unanswered reading.
        const auto send = [&] { driver->current->txBytes += kData; };
        int sinceFirst = 0;
        while (told.isEmpty() && sinceFirst < 30) {
            send();
            clock->advance(2s);
            sinceFirst += 2;
        }
        QCOMPARE(told, QList {TunnelLivenessWatch::Reason::Unanswered});
        QVERIFY2(sinceFirst <= 18, qPrintable(QString::number(sinceFirst)));
        for (int i = 0; i < 10; ++i) {
            send();
            clock->advance(2s);
        }
        QCOMPARE(told.size(), 1);

        // Started again (a reconnect): a fresh watch; failures tell nothing.
        monitor.start([&](TunnelLivenessWatch::Reason reason) { told << reason; });
        driver->fails = true;
        for (int i = 0; i < 20; ++i) {
            send();
            clock->advance(2s);
        }
        QCOMPARE(told.size(), 1);
        QVERIFY(monitor.watch().verdict() == TunnelLivenessWatch::Verdict::Alive);

        // A slow reading delays the next, and one under way at a stop is dropped.
        driver->fails = false;
        driver->takes = 5s;
        const int before = driver->readings;
        clock->advance(6s);
        QCOMPARE(driver->readings, before + 1);
        monitor.stop();
        clock->advance(60s);
        QCOMPARE(driver->readings, before + 1);
        QCOMPARE(told.size(), 1);
        QVERIFY(!monitor.started());
        monitor.checkNow(); // stopped: nothing
        QCOMPARE(driver->readings, before + 1);
    }

    // Whatever the readings were, an unknown one or a reset starts over.
    void unknownReadingsForget()
    {
        auto clock = std::make_shared<test::FakeClock>();
        TunnelLivenessWatch watch(clock);
        TunnelTraffic traffic {0, 0, std::nullopt};
        watch.add(traffic);
        for (int i = 0; i < 10; ++i) {
            clock->advance(2s);
            traffic.txBytes += kData;
            watch.add(traffic);
        }
        QCOMPARE(watch.verdict(), TunnelLivenessWatch::Verdict::Dead);
        QCOMPARE(watch.add(std::nullopt), TunnelLivenessWatch::Verdict::Alive);
        clock->advance(2s);
        traffic.txBytes += kData;
        QCOMPARE(watch.add(traffic), TunnelLivenessWatch::Verdict::Alive); // a baseline again
        clock->advance(14s);
        traffic.txBytes += kData;
        QCOMPARE(watch.add(traffic), TunnelLivenessWatch::Verdict::Alive);
        clock->advance(16s);
        traffic.txBytes += kData;
        QCOMPARE(watch.add(traffic), TunnelLivenessWatch::Verdict::Dead);
        watch.reset();
        QCOMPARE(watch.verdict(), TunnelLivenessWatch::Verdict::Alive);
        QCOMPARE(watch.reason(), TunnelLivenessWatch::Reason::None);
    }
};

QTEST_GUILESS_MAIN(TestTunnelLiveness)
#include "tst_tunnel_liveness.moc"
