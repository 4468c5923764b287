#include "tunnel_channel.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace vesk::host;
using namespace vesk::channel;

// The channel's answers, with a stand-in for pkexec that exits as told.
namespace {

// Spelled out rather than taken from the contract header: the app calls it
// by this name.
const QString kChannel = QStringLiteral("com.veskvpn.vpn/tunnel");

struct Fixture
{
    explicit Fixture(const QByteArray &pkexecBody, bool running = false)
    {
        const QString script = dir.filePath(QStringLiteral("pkexec"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\necho \"$@\" >> " + QFile::encodeName(dir.filePath(QStringLiteral("calls"))) + "\n"
            + pkexecBody + '\n');
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

        TunnelChannel::Options options;
        options.elevation.executable = QStringLiteral("/usr/lib/veskvpn/zarphvpn");
        options.elevation.pkexec = script;
        options.elevation.directWhenRoot = false;
        options.elevation.timeout = std::chrono::milliseconds(5000);
        options.configDirectory = dir.filePath(QStringLiteral("runtime/veskvpn"));
        options.isRunning = [running]() -> QCoro::Task<bool> { co_return running; };
        channel = std::make_unique<TunnelChannel>(options);
        channel->registerOn(registry);
    }

    MethodResult call(const QString &method, const QCborValue &argument = {})
    {
        std::optional<MethodResult> result;
        registry.send(
            kChannel, encodeCall({method, argument}), [&](const QByteArray &answer) { result = decodeResult(answer); });
        QDeadlineTimer deadline(10000);
        while (!result && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (!result)
            throw std::runtime_error("no answer within 10 s");
        return *result;
    }

    QStringList calls() const
    {
        QFile file(dir.filePath(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    ChannelRegistry registry;
    std::unique_ptr<TunnelChannel> channel;
};

QCborValue config(const QCborValue &value)
{
    return QCborMap {{QStringLiteral("config"), value}};
}

} // namespace

class TestTunnelChannel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void badArguments_data()
    {
        QTest::addColumn<QCborValue>("argument");
        QTest::addColumn<QString>("message");
        QTest::newRow("no argument") << QCborValue() << "Config is required";
        QTest::newRow("empty map") << QCborValue(QCborMap {}) << "Config is required";
        QTest::newRow("a list") << QCborValue(QCborArray {QStringLiteral("x")}) << "Config is required";
        QTest::newRow("config a number") << config(5) << "Config must be a string";
        QTest::newRow("config null") << config(QCborValue(QCborValue::Null)) << "Config must be a string";
    }

    void badArguments()
    {
        QFETCH(QCborValue, argument);
        QFETCH(QString, message);
        Fixture f("exit 0");
        const MethodResult result = f.call(QStringLiteral("startTunnel"), argument);
        QCOMPARE(result.kind, MethodResult::Kind::Error);
        QCOMPARE(result.code, QStringLiteral("INVALID_ARGS"));
        QCOMPARE(result.message, message);
        QVERIFY(f.calls().isEmpty()); // nothing elevated
    }

    void configurationIsWrittenPrivatelyAndExactly()
    {
        Fixture f("exit 0");
        QCOMPARE(f.call(QStringLiteral("startTunnel"), config(QStringLiteral("[Interface]\r\nlong line\n"))).kind,
            MethodResult::Kind::Success);
        const MethodResult empty = f.call(QStringLiteral("startTunnel"), config(QString()));
        QCOMPARE(empty.kind, MethodResult::Kind::Success);
        QCOMPARE(empty.value.toBool(), true);

        QFile file(f.channel->configFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray()); // truncated: the empty one, not what was there
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(f.channel->configFile()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(f.dir.filePath(QStringLiteral("runtime/veskvpn"))).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(f.calls().last(), QStringLiteral("/usr/lib/veskvpn/zarphvpn /svc-install ") + f.channel->configFile());
    }

    void unwritableConfigurationFolder()
    {
        Fixture f("exit 0");
        QFile blocker(f.dir.filePath(QStringLiteral("runtime")));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        blocker.close();
        const MethodResult result = f.call(QStringLiteral("startTunnel"), config(QStringLiteral("x")));
        QCOMPARE(result.code, QStringLiteral("CONFIG_WRITE"));
        QCOMPARE(result.message, QStringLiteral("Failed to write config file"));
    }

    void elevationOutcomes_data()
    {
        QTest::addColumn<QByteArray>("pkexec");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("start ok") << QByteArray("exit 0") << "startTunnel"
                                  << ""
                                  << "";
        QTest::newRow("start dismissed") << QByteArray("exit 126") << "startTunnel"
                                         << "CANCELLED"
                                         << "Connection cancelled";
        QTest::newRow("start not authorised") << QByteArray("exit 127") << "startTunnel"
                                              << "TUNNEL_ERROR"
                                              << "Could not start the VPN service";
        QTest::newRow("installer failed") << QByteArray("exit 1") << "startTunnel"
                                          << "TUNNEL_ERROR"
                                          << "Could not start the VPN service";
        QTest::newRow("installer crashed") << QByteArray("kill -SEGV $$") << "startTunnel"
                                           << "TUNNEL_ERROR"
                                           << "Could not start the VPN service";
        QTest::newRow("stop ok") << QByteArray("exit 0") << "stopTunnel"
                                 << ""
                                 << "";
        QTest::newRow("stop dismissed") << QByteArray("exit 126") << "stopTunnel"
                                        << "CANCELLED"
                                        << "Disconnect cancelled";
        QTest::newRow("stop failed") << QByteArray("exit 127") << "stopTunnel"
                                     << "TUNNEL_ERROR"
                                     << "Could not stop the VPN service";
    }

    void elevationOutcomes()
    {
        QFETCH(QByteArray, pkexec);
        QFETCH(QString, method);
        QFETCH(QString, code);
        QFETCH(QString, message);
        Fixture f(pkexec);
        const MethodResult result = f.call(method, config(QStringLiteral("[Interface]\n")));
        if (code.isEmpty()) {
            QCOMPARE(result.kind, MethodResult::Kind::Success);
            QCOMPARE(result.value.toBool(), true);
        } else {
            QCOMPARE(result.kind, MethodResult::Kind::Error);
            QCOMPARE(result.code, code);
            QCOMPARE(result.message, message);
        }
        if (method == QLatin1String("stopTunnel"))
            QCOMPARE(f.calls(), QStringList {QStringLiteral("/usr/lib/veskvpn/zarphvpn /svc-remove")});
    }

    void statusStatsAndUnknownMethods()
    {
        Fixture running("exit 0", true);
        QCOMPARE(running.call(QStringLiteral("getStatus")).value.toBool(), true);
        Fixture stopped("exit 0", false);
        const MethodResult status = stopped.call(QStringLiteral("getStatus"));
        QCOMPARE(status.kind, MethodResult::Kind::Success);
        QCOMPARE(status.value.toBool(true), false);

        const MethodResult stats = stopped.call(QStringLiteral("getStats"), QStringLiteral("ignored"));
        QCOMPARE(stats.value.toMap().value(QStringLiteral("rx_bytes")).toInteger(), -1);
        QCOMPARE(stats.value.toMap().value(QStringLiteral("tx_bytes")).toInteger(), -1);
        QCOMPARE(stopped.call(QStringLiteral("restartTunnel")).kind, MethodResult::Kind::NotImplemented);
        QVERIFY(stopped.calls().isEmpty());
    }

    void oneCallAtATimeWithoutFreezingTheLoop()
    {
        Fixture f("sleep 0.6; exit 0");
        QStringList order;
        int ticks = 0;
        QTimer frame;
        QObject::connect(&frame, &QTimer::timeout, [&] { ++ticks; });
        frame.start(20);
        f.registry.send(kChannel, encodeCall({QStringLiteral("startTunnel"), config(QStringLiteral("a"))}),
            [&](const QByteArray &) { order << QStringLiteral("start"); });
        f.registry.send(kChannel, encodeCall({QStringLiteral("getStats"), {}}),
            [&](const QByteArray &) { order << QStringLiteral("stats"); });
        f.registry.send(kChannel, encodeCall({QStringLiteral("stopTunnel"), {}}),
            [&](const QByteArray &) { order << QStringLiteral("stop"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
        QCOMPARE(order, (QStringList {QStringLiteral("start"), QStringLiteral("stats"), QStringLiteral("stop")}));
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks))); // the loop kept running through 1.2 s of waiting
    }
};

QTEST_GUILESS_MAIN(TestTunnelChannel)
#include "tst_tunnel_channel.moc"
