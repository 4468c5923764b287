/*
 * Checks which hosts are probed for latency, what a probe does on the wire, and when the session
 * statistics take samples. Probes run over real loopback sockets, against a Listener that counts
 * connections or a port from closedPort, while the sampling tick follows the test clock. The tests
 * therefore advance the clock by hand and then wait with QTRY macros for the network part.
 * SamplingWorld joins a scripted backend to a ConnectionWorld whose ping port is overridden, and
 * Samples records what the statistics provider delivers.
 */
#include "core/config/app_config.h"
#include "core/providers/stats_providers.h"
#include "support/connection_world.h"
#include "support/scripted_backend.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vesk;
using namespace vesk::test;
using namespace std::chrono_literals;

namespace {

Server serverWith(std::optional<QString> publicIp, const QString &hostname)
{
    // Only the public IP and the host name vary between tests, since the list of candidates is
    // built from those two.
    Server server;
    server.id = 7;
    server.hostname = hostname;
    server.public_ip = std::move(publicIp);
    server.city = QStringLiteral("Nairobi");
    server.status = QStringLiteral("active");
    return server;
}

// Counts the connections it accepts and the bytes anybody sent on them.
class Listener : public QTcpServer
{
public:
    explicit Listener(const QHostAddress &address = QHostAddress::LocalHost)
    {
        // No port is given, so the system picks a free one; tests read it back with serverPort().
        // Binding to a single address matters too: other loopback addresses refuse on the same
        // port.
        listen(address);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes all of them.
            while (QTcpSocket *socket = nextPendingConnection()) {
                ++accepted;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { bytes += socket->readAll().size(); });
                // The server owns its sockets until it is destroyed itself; this frees each one as
                // soon as its peer has gone.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    int accepted = 0;
    qint64 bytes = 0;
};

// A port on loopback that nobody listens on.
quint16 closedPort()
{
    // The system chooses the port, and the destructor of probe closes it on return, so a later
    // connect finds nobody there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Every sample the statistics cell delivers, as a screen watching it sees them.
struct Samples
{
    // The callback keeps a pointer to this object, so Samples has to outlive the subscription. The
    // tests declare it first, which destroys it last.
    Subscription follow(ProviderContainer &container)
    {
        return container.listen(
            sessionStatsProvider,
            [this](const AsyncValue<SessionStats> *, const AsyncValue<SessionStats> &next) {
                // Loading and error states carry no data and are skipped, so indexes into all
                // count samples only.
                if (next.hasData())
                    all << *next.value();
            },
            true);
    }

    QList<SessionStats> all;
    int empties() const
    {
        return static_cast<int>(
            std::count_if(all.cbegin(), all.cend(), [](const SessionStats &s) { return s.isEmptySample(); }));
    }
};

// A free session granted by a scripted backend, latency measured on `port`.
struct SamplingWorld
{
    explicit SamplingWorld(quint16 port)
        : world(grantingBackend().baseUrl(), {pingPortProvider.overrideWithValue(port)})
    {
    }
    // Scripts the grant before the address is handed on, and returns the backend so that the call
    // fits into the initializer of world.
    ScriptedBackend &grantingBackend()
    {
        backend.on("POST /api/free/connect", 200,
            R"({"data":{"config":"[Interface]\nAddress = 10.1.0.2/32\n","session_token":"t"}})");
        return backend;
    }
    // Must stay above world: members are built in declaration order, and the initializer of world
    // already uses backend through grantingBackend().
    ScriptedBackend backend;
    ConnectionWorld world;
};

} // namespace

// Has to stand at global scope, outside the unnamed namespace, with the type fully qualified.
Q_DECLARE_METATYPE(std::optional<vesk::Server>)

class TestSessionStats : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { AppConfig::setApiBaseUrl(QStringLiteral("http://127.0.0.1:8765/api")); }

    // The order is the server's own address, then the backend's host. The host name is used only
    // when there is no public IP, and a host that would appear twice is listed once.
    void candidates_data()
    {
        QTest::addColumn<std::optional<Server>>("server");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no server: the backend's host") << std::optional<Server>() << QStringList {u"127.0.0.1"_qs};
        QTest::newRow("public IP first") << std::optional(serverWith(u"127.0.0.2"_qs, u"ke.vpn.test"_qs))
                                         << QStringList {u"127.0.0.2"_qs, u"127.0.0.1"_qs};
        QTest::newRow("no public IP: the host name") << std::optional(serverWith(std::nullopt, u"ke.vpn.test"_qs))
                                                     << QStringList {u"ke.vpn.test"_qs, u"127.0.0.1"_qs};
        QTest::newRow("same as the backend's host: probed once")
            << std::optional(serverWith(std::nullopt, u"127.0.0.1"_qs)) << QStringList {u"127.0.0.1"_qs};
        QTest::newRow("public IP equal to the backend's host")
            << std::optional(serverWith(u"127.0.0.1"_qs, u"ke.vpn.test"_qs)) << QStringList {u"127.0.0.1"_qs};
    }

    void candidates()
    {
        QFETCH(std::optional<Server>, server);
        QFETCH(QStringList, expected);
        QCOMPARE(_pingCandidates(server), expected);
    }

    void fallbackHostComesFromTheApiAddress()
    {
        AppConfig::setApiBaseUrl(QStringLiteral("https://api.vesk.example/api"));
        QCOMPARE(_pingFallbackHost(), QStringLiteral("api.vesk.example"));
        // The address is shared by the whole process, so it is put back for the tests that run
        // after this one.
        AppConfig::setApiBaseUrl(QStringLiteral("http://127.0.0.1:8765/api"));
        QCOMPARE(_pingFallbackHost(), QStringLiteral("127.0.0.1"));
    }

    void aProbeOpensAConnectionAndSendsNothing()
    {
        Listener listener;
        const auto ping = awaitTask(_probePing(std::nullopt, listener.serverPort()));
        QVERIFY(ping);
        QVERIFY(*ping >= 0 && *ping < 3000);
        // The probe may finish before the listener has handled its newConnection signal, hence the
        // wait.
        QTRY_COMPARE(listener.accepted, 1);
        // Gives stray bytes time to arrive; without the pause the zero below would prove little.
        QTest::qWait(50);
        QCOMPARE(listener.bytes, 0);
    }

    void anUnreachableCandidateFallsThroughToTheNext()
    {
        // The server's address refuses; the backend's host answers.
        Listener listener(QHostAddress(QStringLiteral("127.0.0.1")));
        const auto ping = awaitTask(_probePing(serverWith(u"127.0.0.2"_qs, u"x"_qs), listener.serverPort()));
        QVERIFY(ping);
        QCOMPARE(listener.accepted, 1);

        // Here both candidates refuse on the same closed port, so there is no latency to report.
        QCOMPARE(awaitTask(_probePing(serverWith(u"127.0.0.2"_qs, u"x"_qs), closedPort())), std::nullopt);
    }

    void samplingRunsWhileConnectedAndStopsWithTheState()
    {
        Listener listener;
        SamplingWorld sampling(listener.serverPort());
        ConnectionWorld &world = sampling.world;
        Samples samples;
        auto subscription = samples.follow(world.container);
        world.container.read(sparklineHistoryProvider);
        QCOMPARE(samples.empties(), 1); // not connected: one empty sample
        QCOMPARE(samples.all.size(), 1);
        QCOMPARE(world.container.read(sessionStatsProvider).value()->pingLabel(), u"\u2014"_qs);

        world.connectTo(serverWith(u"127.0.0.1"_qs, u"ke.vpn.test"_qs));
        // The run starts with the empty sample, then the first probe.
        QTRY_VERIFY(samples.all.last().pingMs());
        // Marks the size once the first ping is in; the checks below count from here, because the
        // number of samples before it is not fixed.
        const int first = static_cast<int>(samples.all.size());
        QVERIFY(samples.all.at(first - 2).isEmptySample());
        QVERIFY(samples.all.last().pingLabel().endsWith(QStringLiteral(" ms")));
        QCOMPARE(listener.accepted, 1);

        world.clock->advance(2s);
        // Waits for the sample of this tick before moving the clock again, so that two ticks
        // cannot run into each other.
        QTRY_COMPARE(samples.all.size(), first + 1);
        world.clock->advance(2s);
        QTRY_COMPARE(samples.all.size(), first + 2);
        // One probe at the start and one for each of the two ticks.
        QCOMPARE(listener.accepted, 3);
        QCOMPARE(world.container.read(sparklineHistoryProvider), SparklineHistory());

        world.disconnect();
        QTRY_VERIFY(samples.all.last().isEmptySample());
        const int afterDisconnect = static_cast<int>(samples.all.size());
        // Five ticks' worth of time; a run still alive would add samples and connections.
        world.clock->advance(10s);
        QTest::qWait(50);
        QCOMPARE(samples.all.size(), afterDisconnect);
        QCOMPARE(listener.accepted, 3);
    }

    void unreachableServersStillGiveASampleEveryTick()
    {
        const quint16 port = closedPort();
        SamplingWorld sampling(port);
        ConnectionWorld &world = sampling.world;
        Samples samples;
        auto subscription = samples.follow(world.container);
        world.connectTo(serverWith(u"127.0.0.2"_qs, u"x"_qs));
        QTRY_VERIFY(!samples.all.last().isEmptySample());
        const int first = static_cast<int>(samples.all.size());
        const int empties = samples.empties();
        // Each tick has to yield exactly one sample even though both candidates refuse, so a dead
        // server cannot stall the run.
        for (int tick = 1; tick <= 3; ++tick) {
            world.clock->advance(2s);
            QTRY_COMPARE(samples.all.size(), first + tick);
        }
        // Failed probes are samples without a ping, not the empty sample.
        QCOMPARE(samples.empties(), empties);
        QCOMPARE(samples.all.last().pingMs(), std::nullopt);
        QCOMPARE(samples.all.last().pingLabel(), u"\u2014"_qs);
    }

    void aRunNobodyWatchesStillEndsWithTheConnection()
    {
        Listener listener;
        SamplingWorld sampling(listener.serverPort());
        ConnectionWorld &world = sampling.world;
        world.connectTo(serverWith(u"127.0.0.1"_qs, u"x"_qs));
        // A single read starts the run without leaving a listener behind, so nothing but the
        // change of state can stop it.
        world.container.read(sessionStatsProvider); // read once, then left alone
        QTRY_COMPARE(listener.accepted, 1);

        world.disconnect();
        world.clock->advance(10s);
        QTest::qWait(50);
        QCOMPARE(listener.accepted, 1);
    }

    void leavingConnectedStopsTheTickBeforeTheNextProbe()
    {
        Listener listener;
        SamplingWorld sampling(listener.serverPort());
        ConnectionWorld &world = sampling.world;
        // The callback does nothing; the subscription is kept only so that the provider stays
        // watched.
        auto subscription = world.container.listen(
            sessionStatsProvider, [](const AsyncValue<SessionStats> *, const AsyncValue<SessionStats> &) {});
        world.connectTo(serverWith(u"127.0.0.1"_qs, u"x"_qs));
        QTRY_COMPARE(listener.accepted, 1);

        world.driver->stopTakes = 5s; // stays in disconnecting meanwhile
        auto disconnecting = world.connection().disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnecting);
        // Two ticks would fall into these four seconds. The tunnel is still stopping, so neither
        // may open a connection.
        world.clock->advance(4s);
        QTest::qWait(50);
        QCOMPARE(listener.accepted, 1);
        // Completes the five seconds that the driver takes to stop, which lets the pending
        // disconnect finish.
        world.clock->advance(1s);
        awaitTask(std::move(disconnecting));
        QCOMPARE(world.container.read(sessionStatsProvider).value()->isEmptySample(), true);
    }
};

QTEST_MAIN(TestSessionStats)
#include "tst_session_stats.moc"
