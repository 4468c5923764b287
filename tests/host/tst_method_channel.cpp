/*
 * Checks the encoding of method calls and results, and the registry that routes encoded calls to a
 * handler by channel name. The encoding tests pair the encode and decode functions directly, while
 * the routing tests send bytes through callAndWait, which runs the event loop until the reply
 * arrives. Each routing test builds its own ChannelRegistry, so no handler is shared between
 * tests. The last test joins both halves: bytes that the decoder refuses must come back as an
 * error result without reaching the handler.
 */
#include "method_channel.h"

#include <QCborArray>
#include <QCborMap>
#include <QDeadlineTimer>
#include <QTest>

using namespace vesk::channel;

namespace {

// Sends one message and turns the event loop by hand until the reply callback has filled the local
// result. No event loop runs during a test function, so a reply queued for later would otherwise
// not be delivered.
MethodResult callAndWait(ChannelRegistry &registry, const QString &channel, const QByteArray &message)
{
    std::optional<MethodResult> result;
    registry.send(channel, message, [&](const QByteArray &answer) { result = decodeResult(answer); });
    // Replies must come after send() has returned, even from a handler that responds at once, so
    // an early one is reported apart from a timeout.
    if (result)
        throw std::logic_error("answered inside send()");
    QDeadlineTimer deadline(5000);
    // processEvents returns once the queue is empty; the 50 ms cap a pass that stays busy, so that
    // the deadline is looked at again.
    while (!result && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!result)
        throw std::runtime_error("no answer within 5 s");
    return *result;
}

} // namespace

class TestMethodChannel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesSurviveTheEncoding_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::newRow("null") << QCborValue(QCborValue::Null);
        QTest::newRow("bool") << QCborValue(true);
        // This is 1099511627776, too large for 32 bits, so an encoding that narrowed integers
        // would fail here.
        QTest::newRow("int64") << QCborValue(qint64(1) << 40);
        QTest::newRow("negative") << QCborValue(-1);
        QTest::newRow("double") << QCborValue(2.5);
        QTest::newRow("text") << QCborValue(QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n"));
        QTest::newRow("list") << QCborValue(QCborArray {1, QStringLiteral("a"), false});
        QTest::newRow("map") << QCborValue(QCborMap {{QStringLiteral("rx"), 10}, {QStringLiteral("tx"), 20}});
    }

    void valuesSurviveTheEncoding()
    {
        QFETCH(QCborValue, value);
        const auto call = decodeCall(encodeCall({QStringLiteral("startTunnel"), value}));
        // The decoded call may be empty, and QVERIFY leaves the test before the lines below
        // dereference it.
        QVERIFY(call);
        QCOMPARE(call->method, QStringLiteral("startTunnel"));
        QCOMPARE(call->arguments, value);

        const MethodResult success = decodeResult(encodeSuccess(value));
        QCOMPARE(success.kind, MethodResult::Kind::Success);
        QCOMPARE(success.value, value);
    }

    void errorsCarryCodeMessageAndDetails()
    {
        const MethodResult error = decodeResult(encodeError(QStringLiteral("START_FAILED"),
            QStringLiteral("Failed to start the tunnel"), QCborValue(QStringLiteral("exit 1"))));
        QCOMPARE(error.kind, MethodResult::Kind::Error);
        QCOMPARE(error.code, QStringLiteral("START_FAILED"));
        QCOMPARE(error.message, QStringLiteral("Failed to start the tunnel"));
        // The details of an error travel in the same value field that holds the payload of a
        // success.
        QCOMPARE(error.value.toString(), QStringLiteral("exit 1"));
    }

    void callsAreAnsweredLaterByTheChannelsHandler()
    {
        ChannelRegistry registry;
        registry.setHandler(QStringLiteral("com.veskvpn.vpn/tunnel"),
            MethodCallHandler::wrap([](const MethodCall &call, MethodCallHandler::Respond respond) {
                // The handler responds before it returns, yet callAndWait throws on a reply inside
                // send(), so the delay has to come from the layers beneath the handler.
                if (call.method == QLatin1String("getStatus"))
                    respond(encodeSuccess(QStringLiteral("disconnected")));
                else
                    respond(MethodCallHandler::notImplemented());
            }));

        const auto status = callAndWait(
            registry, QStringLiteral("com.veskvpn.vpn/tunnel"), encodeCall({QStringLiteral("getStatus"), {}}));
        QCOMPARE(status.kind, MethodResult::Kind::Success);
        QCOMPARE(status.value.toString(), QStringLiteral("disconnected"));

        const auto unknown = callAndWait(
            registry, QStringLiteral("com.veskvpn.vpn/tunnel"), encodeCall({QStringLiteral("reboot"), {}}));
        QCOMPARE(unknown.kind, MethodResult::Kind::NotImplemented);
    }

    void unknownChannelIsNotImplemented()
    {
        // No handler is set, so the NotImplemented reply has to be made without one; silence would
        // end in callAndWait's timeout.
        ChannelRegistry registry;
        QCOMPARE(callAndWait(registry, QStringLiteral("nobody"), encodeCall({QStringLiteral("x"), {}})).kind,
            MethodResult::Kind::NotImplemented);
    }

    void malformedBytesAreRefusedNotCrashed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The length is given because of the zero byte, at which a plain string constructor would
        // stop after one byte.
        QTest::newRow("garbage") << QByteArray("\xff\x00\x13", 3);
        QTest::newRow("not a map") << QCborValue(42).toCbor();
        QTest::newRow("method not text") << QCborValue(QCborMap {{QStringLiteral("method"), 7}}).toCbor();
    }

    void malformedBytesAreRefusedNotCrashed()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!decodeCall(bytes));
        ChannelRegistry registry;
        bool handled = false;
        registry.setHandler(QStringLiteral("c"), MethodCallHandler::wrap([&](const MethodCall &, auto respond) {
            handled = true;
            respond(encodeSuccess({}));
        }));
        const auto result = callAndWait(registry, QStringLiteral("c"), bytes);
        QCOMPARE(result.kind, MethodResult::Kind::Error);
        // An error kind alone would not show this, since the handler could have run before the
        // error was sent.
        QVERIFY(!handled);
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
