/*
 * Checks the tunnel client from both ends of an in-process method channel: a fake executable
 * records the calls, and the tests compare what it received and how its encoded answers surface to
 * the caller. The stack is entered at several heights: TunnelClient directly, DesktopTunnelService
 * over a client, and the service read from a ProviderContainer. A channel test sets the fake's
 * answer before making its call, because the handler replies as soon as the call arrives unless
 * told to hold. ApiAddresses is mostly tested apart from the channel with an injected lookup; its
 * list ends up as the "allow" argument of a start. Tasks are run to their end through awaitTask,
 * which also brings out their exceptions.
 */
#include "core/config/app_config.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/api_addresses.h"
#include "core/services/desktop_tunnel_service.h"
#include "core/services/tunnel_client.h"
#include "core/services/tunnel_service.h"
#include "method_channel.h"
#include "support/await_task.h"
#include "tunnel_contract.h"

#include <QCborArray>
#include <QCborMap>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// Has to equal the name the client sends on: a call on a channel without a handler ends as
// TunnelChannelUnavailable.
const QString kChannel = QStringLiteral("com.veskvpn.vpn/tunnel");

// The executable's side of the channel: answers every call with `answer`
// (or holds it until release()) and records the calls.
struct Executable
{
    // Also serves as the messenger: clients get its raw address, so an Executable is declared
    // before the clients that use it and is destroyed after them.
    channel::ChannelRegistry registry;
    // In order of arrival and not cleared between calls, so an index counts from the start of the
    // test.
    QList<channel::MethodCall> calls;
    // A whole encoded reply, not a bare value. True as the default lets start and stop succeed and
    // also satisfies status, which accepts only a boolean.
    QByteArray answer = channel::encodeSuccess(true);
    bool holdAnswers = false;
    // Reply callbacks in order of arrival; a test answers a call by invoking its entry with
    // encoded bytes.
    QList<channel::BinaryMessenger::Reply> held;

    Executable()
    {
        // The handler captures `this`, so the object must stay at the address where it was
        // constructed.
        registry.setHandler(
            kChannel, channel::MethodCallHandler::wrap([this](const channel::MethodCall &call, auto reply) {
                // Recorded before answering, so a held call is already counted in `calls`.
                calls << call;
                if (holdAnswers)
                    held << reply;
                else
                    reply(answer);
            }));
    }
};

// An error answer with no message at all, as another host might send it.
QByteArray errorWithoutMessage(const QString &code)
{
    // Both elements after the code are CBOR undefined, which is not the same as an empty message:
    // the driver's text then ends in "null", while an empty message leaves nothing after the
    // prefix.
    return QCborValue(QCborArray {1, code, QCborValue(), QCborValue()}).toCbor();
}

// What a call ended with: "ok", the driver's error text, or the kind of
// failure that passed through.
QString outcomeOf(QCoro::Task<> task)
{
    // Just these two failures become text. An unrelated exception leaves the function and fails
    // the test instead of passing for an outcome.
    try {
        // A QCoro::Task can be moved but not copied, hence the std::move; a failure inside the
        // coroutine is rethrown here.
        awaitTask(std::move(task));
    } catch (const TunnelDriverError &error) {
        return error.message();
    } catch (const TunnelChannelUnavailable &) {
        return QStringLiteral("<unavailable>");
    }
    return QStringLiteral("ok");
}

} // namespace

class TestTunnelClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void whatTheExecutableReceives()
    {
        Executable executable;
        TunnelClient client(&executable.registry);
        // The backslash, the dollar sign and the line breaks would be altered by a regular
        // expression replacement or careless quoting; the comparison below demands the text
        // unchanged.
        const QString config = QStringLiteral("[Interface]\nPrivateKey = k\n\\1 $0\n");
        awaitTask(client.start(config));
        awaitTask(client.stop());
        QVERIFY(awaitTask(client.status()));

        QCOMPARE(executable.calls.size(), 3);
        QCOMPARE(executable.calls.at(0).method, QStringLiteral("startTunnel"));
        // Comparing the whole map also proves that a plain start sends neither "allow" nor "lan".
        QCOMPARE(executable.calls.at(0).arguments, QCborValue(QCborMap {{QStringLiteral("config"), config}}));
        QCOMPARE(executable.calls.at(1).method, QStringLiteral("stopTunnel"));
        // Either form of "no arguments" is accepted, since CBOR has both null and undefined.
        QVERIFY(executable.calls.at(1).arguments.isNull() || executable.calls.at(1).arguments.isUndefined());
        QCOMPARE(executable.calls.at(2).method, QStringLiteral("getStatus"));

        // What the kill switch lets out, only when there is something.
        awaitTask(client.start(config, {QStringLiteral("192.0.2.1:443")}, true));
        // Index 3, because the three earlier calls are still in the list.
        QCOMPARE(executable.calls.at(3).arguments,
            QCborValue(QCborMap {{QStringLiteral("config"), config},
                {QStringLiteral("allow"), QCborArray {QStringLiteral("192.0.2.1:443")}},
                {QStringLiteral("lan"), true}}));
    }

    // The backend API's addresses as the allow list takes them.
    void apiAddresses_data()
    {
        // `resolved` is what the injected lookup returns. Rows with a literal address leave it
        // empty, so an entry in their result can only come from the URL itself.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QStringList>("resolved");
        QTest::addColumn<QStringList>("allow");
        const QStringList none;
        QTest::newRow("an IPv4 literal and its port")
            << "https://192.0.2.7:8443/api" << none << QStringList {"192.0.2.7:8443"};
        // The brackets keep the colons of the address apart from the one before the port; without
        // a port in the URL the scheme decides, 443 here and 80 for http.
        QTest::newRow("an IPv6 literal, https's port")
            << "https://[2001:db8::7]/api" << none << QStringList {"[2001:db8::7]:443"};
        QTest::newRow("http's port") << "http://192.0.2.7/api" << none << QStringList {"192.0.2.7:80"};
        QTest::newRow("loopback is let out anyway") << "http://127.0.0.1:8080/api" << none << none;
        QTest::newRow("a name, both families")
            << "https://api.example.com/api" << QStringList {"192.0.2.7", "2001:db8::7", "192.0.2.7"}
            << QStringList {"192.0.2.7:443", "[2001:db8::7]:443"};
        QTest::newRow("a name: loopback, link-local, multicast and any left out")
            << "https://api.example.com/api"
            << QStringList {"127.0.0.1", "::1", "fe80::1", "169.254.1.1", "224.0.0.1", "0.0.0.0", "192.0.2.8"}
            << QStringList {"192.0.2.8:443"};
        // An IPv4 address in IPv6 form comes out in dotted form, without brackets.
        QTest::newRow("a mapped IPv4 address")
            << "https://api.example.com/api" << QStringList {"::ffff:192.0.2.9"} << QStringList {"192.0.2.9:443"};
        QStringList many;
        QStringList first16;
        // Twenty answers go in and .1 to .16 come out: the cap keeps the first ones in lookup
        // order, and 17 to 20 go only into `many`.
        for (int i = 1; i <= 20; ++i) {
            many << QStringLiteral("192.0.2.%1").arg(i);
            if (i <= 16)
                first16 << QStringLiteral("192.0.2.%1:443").arg(i);
        }
        QTest::newRow("at most 16") << "https://api.example.com/api" << many << first16;
        // A text without a host gives an empty list, not an exception.
        QTest::newRow("no host") << "not a url" << none << none;
    }

    void apiAddresses()
    {
        QFETCH(QString, url);
        QFETCH(QStringList, resolved);
        QFETCH(QStringList, allow);
        // The lookup is a coroutine lambda whose captures live in the lambda object, not in the
        // coroutine frame. It must therefore outlive a running lookup, which holds here because
        // the await ends before `addresses` leaves scope.
        ApiAddresses addresses([url] { return url; }, std::chrono::seconds(1),
            [resolved](QString, std::chrono::milliseconds) -> QCoro::Task<std::optional<QList<QHostAddress>>> {
                // Host and time limit are ignored. An empty list is still an answer, unlike the
                // std::nullopt of the next test.
                QList<QHostAddress> out;
                for (const QString &text : resolved)
                    out << QHostAddress(text);
                co_return out;
            });
        QCOMPARE(awaitTask(addresses.current()), allow);
    }

    // While the network is closed no lookup answers: the last good answer
    // for the same host stands, and none for another.
    void apiAddressesKeepTheLastGoodAnswer()
    {
        // `url` and `open` are captured by reference, so changing them between calls alters what
        // the same ApiAddresses object sees while its remembered answer stays.
        QString url = QStringLiteral("https://api.example.com/api");
        bool open = true;
        ApiAddresses addresses([&url] { return url; }, std::chrono::seconds(1),
            [&open](QString, std::chrono::milliseconds) -> QCoro::Task<std::optional<QList<QHostAddress>>> {
                // std::nullopt means the lookup got no answer, which is what makes the remembered
                // list stand in.
                if (!open)
                    co_return std::nullopt;
                co_return QList<QHostAddress> {QHostAddress(QStringLiteral("192.0.2.7"))};
            });
        QCOMPARE(awaitTask(addresses.current()), QStringList {QStringLiteral("192.0.2.7:443")});
        open = false;
        QCOMPARE(awaitTask(addresses.current()), QStringList {QStringLiteral("192.0.2.7:443")});
        url = QStringLiteral("https://other.example.com/api");
        QCOMPARE(awaitTask(addresses.current()), QStringList {});
    }

    // The system's resolver answers within its bound; a name of the hosts
    // file needs no network.
    void systemLookupAnswers()
    {
        const auto found = awaitTask(ApiAddresses::systemLookup(QStringLiteral("localhost"), std::chrono::seconds(5)));
        // Checked first because a failing QVERIFY returns, so the next line never reads an empty
        // result.
        QVERIFY(found && !found->isEmpty());
        QVERIFY(found->first().isLoopback());
    }

    void driverOutcomes_data()
    {
        // `start` picks the call under test: connect when true, disconnect when false.
        QTest::addColumn<bool>("start");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");

        const auto error = [](const char *code, const char *message) {
            return channel::encodeError(QString::fromLatin1(code), QString::fromLatin1(message));
        };
        QTest::newRow("started") << true << channel::encodeSuccess(true) << "ok";
        // A start or stop looks at success alone, so even an undefined value is "ok"; status is
        // stricter about its value.
        QTest::newRow("started, any value") << true << channel::encodeSuccess(QCborValue()) << "ok";
        QTest::newRow("stopped") << false << channel::encodeSuccess(true) << "ok";
        // The expected text is a prefix chosen by the operation plus the executable's message; the
        // code does not appear in it.
        QTest::newRow("start: config required")
            << true << error("INVALID_ARGS", "Config is required") << "Failed to start VPN tunnel: Config is required";
        QTest::newRow("start: config not text") << true << error("INVALID_ARGS", "Config must be a string")
                                                << "Failed to start VPN tunnel: Config must be a string";
        QTest::newRow("start: config not written") << true << error("CONFIG_WRITE", "Failed to write config file")
                                                   << "Failed to start VPN tunnel: Failed to write config file";
        QTest::newRow("start: declined") << true << error("CANCELLED", "Connection cancelled")
                                         << "Failed to start VPN tunnel: Connection cancelled";
        QTest::newRow("start: service failed") << true << error("TUNNEL_ERROR", "Could not start the VPN service")
                                               << "Failed to start VPN tunnel: Could not start the VPN service";
        QTest::newRow("stop: declined") << false << error("CANCELLED", "Disconnect cancelled")
                                        << "Failed to stop VPN tunnel: Disconnect cancelled";
        QTest::newRow("stop: service failed") << false << error("TUNNEL_ERROR", "Could not stop the VPN service")
                                              << "Failed to stop VPN tunnel: Could not stop the VPN service";
        QTest::newRow("start: no message")
            << true << errorWithoutMessage(QStringLiteral("TUNNEL_ERROR")) << "Failed to start VPN tunnel: null";
        QTest::newRow("stop: no message")
            << false << errorWithoutMessage(QStringLiteral("TUNNEL_ERROR")) << "Failed to stop VPN tunnel: null";
        // An empty message is kept as it is, so the text ends with the space after the colon.
        QTest::newRow("start: empty message") << true << error("TUNNEL_ERROR", "") << "Failed to start VPN tunnel: ";
        // An answer of "not implemented" counts as an unavailable channel, the same outcome as
        // having no handler, and not as a driver error.
        QTest::newRow("start: not implemented")
            << true << channel::MethodCallHandler::notImplemented() << "<unavailable>";
        QTest::newRow("stop: not implemented")
            << false << channel::MethodCallHandler::notImplemented() << "<unavailable>";
    }

    void driverOutcomes()
    {
        QFETCH(bool, start);
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        Executable executable;
        executable.answer = answer;
        DesktopTunnelService driver(std::make_shared<TunnelClient>(&executable.registry));
        QCOMPARE(outcomeOf(start ? driver.connect(QStringLiteral("[Interface]\n")) : driver.disconnect()), outcome);
        // One call only: a failed start or stop is neither retried nor followed by a status query.
        QCOMPARE(executable.calls.size(), 1);
    }

    // The connection flow tells a declined prompt from a failure by the code
    // alone: the driver hands on each code of the contract as it came.
    void theDriverKeepsTheChannelsCode_data()
    {
        namespace error = channel::tunnel::error;
        QTest::addColumn<bool>("start");
        QTest::addColumn<QString>("code");
        // Four codes for two operations give eight rows. The QUOTA row after them is outside this
        // list, so a driver that mapped codes through a fixed table would fail.
        for (const char *code : {error::kInvalidArgs, error::kConfigWrite, error::kCancelled, error::kTunnelError}) {
            QTest::addRow("start: %s", code) << true << QString::fromLatin1(code);
            QTest::addRow("stop: %s", code) << false << QString::fromLatin1(code);
        }
        QTest::newRow("start: a code of a newer executable") << true << QStringLiteral("QUOTA");
    }

    void theDriverKeepsTheChannelsCode()
    {
        QFETCH(bool, start);
        QFETCH(QString, code);
        Executable executable;
        executable.answer = channel::encodeError(code, QStringLiteral("as the executable put it"));
        DesktopTunnelService driver(std::make_shared<TunnelClient>(&executable.registry));
        try {
            awaitTask(start ? driver.connect(QStringLiteral("[Interface]\n")) : driver.disconnect());
            // Without this a call that wrongly succeeds would pass, as the comparison sits in the
            // catch block.
            QFAIL("the error answer did not fail the call");
        } catch (const TunnelDriverError &error) {
            QCOMPARE(error.code(), code);
        }
    }

    void withoutAHandlerOrAMessengerCallsFailAsUnavailable()
    {
        // Two ways of having no executable: a registry with no handler for the channel, and
        // further down no messenger at all. Both must end in the same exception.
        channel::ChannelRegistry nobodyServes;
        DesktopTunnelService unserved(std::make_shared<TunnelClient>(&nobodyServes));
        QCOMPARE(outcomeOf(unserved.connect(QStringLiteral("[Interface]\n"))), QStringLiteral("<unavailable>"));
        QCOMPARE(outcomeOf(unserved.disconnect()), QStringLiteral("<unavailable>"));
        // A status that cannot be asked for throws instead of reading as false, so "unknown" is
        // not mistaken for "not running".
        QVERIFY_THROWS_EXCEPTION(TunnelChannelUnavailable, awaitTask(unserved.isRunning()));

        DesktopTunnelService noMessenger(std::make_shared<TunnelClient>(nullptr));
        QCOMPARE(outcomeOf(noMessenger.connect(QStringLiteral("[Interface]\n"))), QStringLiteral("<unavailable>"));
        QVERIFY_THROWS_EXCEPTION(TunnelChannelUnavailable, awaitTask(noMessenger.isRunning()));
    }

    void statusIsTheExecutablesBoolean_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("running") << channel::encodeSuccess(true) << "true";
        QTest::newRow("not running") << channel::encodeSuccess(false) << "false";
        // The answer is a success, so BAD_ANSWER comes from the client's side: the integer 1 is
        // not taken for true. In the next row the executable's own code X passes through
        // untouched.
        QTest::newRow("not a boolean") << channel::encodeSuccess(1) << "BAD_ANSWER";
        QTest::newRow("error") << channel::encodeError(QStringLiteral("X"), QStringLiteral("y")) << "X";
    }

    void statusIsTheExecutablesBoolean()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, outcome);
        Executable executable;
        executable.answer = answer;
        // No driver in between, so the failure arrives as TunnelChannelError and not as
        // TunnelDriverError.
        TunnelClient client(&executable.registry);
        QString got;
        try {
            got = awaitTask(client.status()) ? QStringLiteral("true") : QStringLiteral("false");
        } catch (const TunnelChannelError &error) {
            got = error.code();
        }
        QCOMPARE(got, outcome);
    }

    // An elevated run can take long; the client and whoever asked may be
    // gone before the executable answers.
    void anAnswerAfterTheCallerIsGoneStillCompletesTheCall()
    {
        Executable executable;
        executable.holdAnswers = true;
        auto client = std::make_unique<TunnelClient>(&executable.registry);
        // A QCoro task starts running when it is created, so the call goes out here although
        // nothing awaits it yet.
        QCoro::Task<> starting = client->start(QStringLiteral("[Interface]\n"));
        auto service = std::make_unique<TunnelService>(
            std::make_shared<DesktopTunnelService>(std::make_shared<TunnelClient>(&executable.registry)));
        QCoro::Task<> stopping = service->disconnect();
        // Runs the event loop until both calls have arrived; the two at() accesses below rely on
        // both entries being there.
        QTRY_COMPARE(executable.held.size(), 2);
        // Both owners go while their calls are pending. What the coroutines touch after resuming
        // must therefore not depend on the client or the service still existing.
        client.reset();
        service.reset();

        // Entry 0 is the start and entry 1 the stop, following the order in which the tasks were
        // created. One succeeds and one fails, so mixed-up replies would show.
        executable.held.at(0)(channel::encodeSuccess(true));
        executable.held.at(1)(
            channel::encodeError(QStringLiteral("CANCELLED"), QStringLiteral("Disconnect cancelled")));
        QCOMPARE(outcomeOf(std::move(starting)), QStringLiteral("ok"));
        QCOMPARE(outcomeOf(std::move(stopping)), QStringLiteral("Failed to stop VPN tunnel: Disconnect cancelled"));
    }

    // The cells as the start-up sequence leaves them: the executable's
    // messenger set, the rest built from it.
    // The counters as the driver and the cells see them; -1, a missing or
    // mistyped count, or no map at all is "not known", never a crash or a
    // count of zero.
    void statsAreTheExecutablesCountersOrNone_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<qint64>("rx"); // -1: none
        QTest::addColumn<qint64>("tx");
        QTest::addColumn<qint64>("handshake"); // 0: none
        // An undefined handshake leaves the key out of the map altogether, which is how a host
        // that does not report it is imitated.
        const auto stats = [](const QCborValue &rx, const QCborValue &tx, const QCborValue &handshake) {
            QCborMap map {{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}};
            if (!handshake.isUndefined())
                map.insert(QStringLiteral("last_handshake"), handshake);
            return channel::encodeSuccess(map);
        };
        // 5000000000 is above 4294967295, so a count cut to 32 bits would be caught. The casts are
        // needed because a streamed value has to match its column's type exactly.
        QTest::newRow("flowing") << stats(qint64(5000000000), 70, 1700000000) << qint64(5000000000) << qint64(70)
                                 << qint64(1700000000);
        QTest::newRow("no handshake yet") << stats(0, 148, 0) << qint64(0) << qint64(148) << qint64(0);
        QTest::newRow("a host that tells no handshake")
            << stats(10, 20, QCborValue(QCborSimpleType::Undefined)) << qint64(10) << qint64(20) << qint64(0);
        // A handshake of the wrong type costs only the handshake; the counts 10 and 20 still come
        // through.
        QTest::newRow("a handshake of another type")
            << stats(10, 20, QStringLiteral("now")) << qint64(10) << qint64(20) << qint64(0);
        QTest::newRow("no tunnel") << stats(-1, -1, -1) << qint64(-1) << qint64(-1) << qint64(0);
        QTest::newRow("the Part's answer")
            << stats(-1, -1, QCborValue(QCborSimpleType::Undefined)) << qint64(-1) << qint64(-1) << qint64(0);
        // The counts are known together or not at all: the valid 10 is given up because the other
        // is -1.
        QTest::newRow("one count unknown") << stats(10, -1, 1700000000) << qint64(-1) << qint64(-1) << qint64(0);
        QTest::newRow("a count as text") << stats(QStringLiteral("10"), 20, 0) << qint64(-1) << qint64(-1) << qint64(0);
        // 10.5 is refused, not rounded.
        QTest::newRow("a count as a double") << stats(10.5, 20, 0) << qint64(-1) << qint64(-1) << qint64(0);
        QTest::newRow("no map") << channel::encodeSuccess(true) << qint64(-1) << qint64(-1) << qint64(0);
        QTest::newRow("an empty map") << channel::encodeSuccess(QCborMap {}) << qint64(-1) << qint64(-1) << qint64(0);
    }

    void statsAreTheExecutablesCountersOrNone()
    {
        QFETCH(QByteArray, answer);
        QFETCH(qint64, rx);
        QFETCH(qint64, tx);
        QFETCH(qint64, handshake);
        Executable executable;
        executable.answer = answer;
        ProviderContainer container;
        // Set before the service is read, since the service reaches the executable through this
        // messenger.
        container.set(tunnelMessengerProvider, &executable.registry);
        const auto traffic = awaitTask(container.read(tunnelServiceProvider)->traffic());
        QCOMPARE(executable.calls.size(), 1);
        QCOMPARE(executable.calls.at(0).method, QStringLiteral("getStats"));
        // A zero counts as known: rx 0 expects a value, and only the -1 marker expects none.
        QCOMPARE(traffic.has_value(), rx >= 0);
        if (!traffic)
            return;
        QCOMPARE(traffic->rxBytes, rx);
        QCOMPARE(traffic->txBytes, tx);
        // A missing handshake is folded to 0 seconds, matching the column where 0 stands for none.
        QCOMPARE(traffic->lastHandshake.value_or(std::chrono::seconds(0)).count(), handshake);
    }

    void cellsReachTheExecutablesChannel()
    {
        Executable executable;
        ProviderContainer container;
        container.set(tunnelMessengerProvider, &executable.registry);
        AppConfig::setApiBaseUrl(QStringLiteral("https://192.0.2.7:8443/api"));
        const QString config = QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\n[Peer]\nAllowedIPs = 10.0.0.0/8\n");
        awaitTask(container.read(tunnelServiceProvider)->connect(config, QStringLiteral("1.1.1.1"), true, true));
        // The base URL is static and outlives this test. It is cleared ahead of the comparisons
        // because a failing QCOMPARE returns at once and would leave it set.
        AppConfig::setApiBaseUrl(QString());
        QCOMPARE(executable.calls.size(), 1);
        QCOMPARE(executable.calls.at(0).arguments.toMap().value(QStringLiteral("allow")),
            QCborValue(QCborArray {QStringLiteral("192.0.2.7:8443")}));
        QCOMPARE(executable.calls.at(0).arguments.toMap().value(QStringLiteral("lan")), QCborValue(true));
        QCOMPARE(executable.calls.at(0).arguments.toMap().value(QStringLiteral("config")).toString(),
            QStringLiteral(
                "[Interface]\nAddress = 10.8.0.2/32\nDNS = 1.1.1.1\n[Peer]\nAllowedIPs = 0.0.0.0/0, ::/0\n"));

        // With tunnelMessengerProvider left unset, using the service ends like the null messenger
        // case above.
        ProviderContainer withoutExecutable;
        QVERIFY_THROWS_EXCEPTION(
            TunnelChannelUnavailable, awaitTask(withoutExecutable.read(tunnelServiceProvider)->disconnect()));
    }
};

// Provides a QCoreApplication, and with it the event loop the awaits need, without requiring a
// display. The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTunnelClient)
#include "tst_tunnel_client.moc"
