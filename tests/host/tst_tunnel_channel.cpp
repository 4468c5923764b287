/*
 * Drives TunnelChannel as the app does, with encoded calls through a ChannelRegistry, and checks
 * the decoded answers. A shell script takes the place of pkexec: its exit status or hang plays the
 * outcome of an elevated run, and it logs its arguments. Since the channel deletes the files it
 * hands over, the script copies what it was given to other names for the test to read afterwards.
 * Whether the service runs and what its counters say are injected through the options. Fixture
 * ties this together in a temporary folder, and the tests build their own, so no state passes
 * between them.
 */
#include "tunnel_channel.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::host;
using namespace vesk::channel;

// The channel's answers, with a stand-in for pkexec that exits as told.
namespace {

// Spelled out rather than taken from the contract header: the app calls it
// by this name.
const QString kChannel = QStringLiteral("com.veskvpn.vpn/tunnel");

// The stand-in sees its arguments as the real pkexec would ("$1" the
// program, "$2" the verb, "$3" the configuration) and the fixture's folder
// as "$dir".
struct Fixture
{
    // The default limits, ten minutes for consent and five seconds for work, are far longer than
    // the quick scripts need, so only tests that pass their own values meet a time-out.
    explicit Fixture(const QByteArray &pkexecBody, bool running = false,
        std::chrono::milliseconds consent = std::chrono::minutes(10),
        std::chrono::milliseconds work = std::chrono::milliseconds(5000))
    {
        const QString script = dir.filePath(QStringLiteral("pkexec"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        // The log line is written before the body runs, so a run that then crashes, hangs or is
        // refused is still counted. Appending keeps the runs of one fixture in order.
        file.write("#!/bin/sh\ndir='" + QFile::encodeName(dir.path()) + "'\necho \"$@\" >> \"$dir/calls\"\n"
            + pkexecBody + '\n');
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

        TunnelChannel::Options options;
        options.elevation.executable = QStringLiteral("/usr/lib/veskvpn/zarphvpn");
        options.elevation.pkexec = script;
        // Off so that a test run as root, which the row with another user's folder needs, still
        // goes through the script.
        options.elevation.directWhenRoot = false;
        options.elevation.consentTimeout = consent;
        options.elevation.timeout = work;
        // Neither level of this path is created here. The channel has to make it, or the test
        // first puts something in its way.
        options.configDirectory = dir.filePath(QStringLiteral("runtime/veskvpn"));
        options.isRunning = [running]() -> QCoro::Task<bool> { co_return running; };
        // Read at the time of the call, so a test may set published after construction. It
        // captures this, so a fixture must stay where it was built.
        options.stats = [this] { return published; };
        channel = std::make_unique<TunnelChannel>(options);
        channel->registerOn(registry);
    }

    // Sends one call and turns the event loop until its answer is there. The answer may come
    // during send() or later from the loop; testing result before the first turn covers both. The
    // helper returns a value, so it reports a missing answer by throwing.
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

    // One entry per elevated run, its arguments joined by spaces. The log does not exist until the
    // script has run once, so an empty list means that nothing was elevated.
    QStringList calls() const
    {
        QFile file(dir.filePath(QStringLiteral("calls")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A missing file gives a marker instead of empty bytes, because an empty configuration is a
    // valid case and must not look like a file that was never written.
    QByteArray read(const QString &name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    QString folder() const { return dir.filePath(QStringLiteral("runtime/veskvpn")); }
    // Everything in the hand-off folder, hidden files included.
    QStringList handOffLeftovers() const
    {
        // The System flag adds FIFOs and dangling links, and Hidden adds dot files, so a temporary
        // file left behind would show up too. A folder that does not exist gives an empty list.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Members are destroyed in reverse order: the channel goes first, then the registry it is
    // registered on and the counters it reads, and the folder with the script last. Keep this
    // order when adding members.
    QTemporaryDir dir;
    std::optional<TunnelStats> published; // what the running tunnel's status says
    ChannelRegistry registry;
    std::unique_ptr<TunnelChannel> channel;
};

// Takes a value of whatever type, so that the bad-argument rows can put a number or a null where
// the text belongs.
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
        // A key that is there but null is a wrong type and not a missing one, hence the other
        // message.
        QTest::newRow("config null") << config(QCborValue(QCborValue::Null)) << "Config must be a string";
        const QString shape = QStringLiteral("Allow must be a list of address literals, lan a bool");
        // The configuration is valid in these rows, so only the second key can be the cause of the
        // error.
        const auto with = [](const char *key, const QCborValue &value) {
            return QCborValue(
                QCborMap {{QStringLiteral("config"), QStringLiteral("c")}, {QString::fromLatin1(key), value}});
        };
        QTest::newRow("allow a text") << with("allow", QStringLiteral("192.0.2.1:443")) << shape;
        QTest::newRow("allow holds a number") << with("allow", QCborArray {443}) << shape;
        QTest::newRow("allow holds a name") << with("allow", QCborArray {QStringLiteral("api.example:443")}) << shape;
        QTest::newRow("allow holds a second line")
            << with("allow", QCborArray {QStringLiteral("192.0.2.1:443\nlan = yes")}) << shape;
        QTest::newRow("allow holds an empty text") << with("allow", QCborArray {QString()}) << shape;
        QTest::newRow("lan a text") << with("lan", QStringLiteral("yes")) << shape;
    }

    void badArguments()
    {
        QFETCH(QCborValue, argument);
        QFETCH(QString, message);
        // The script would succeed, so an error can only come from the check of the arguments.
        Fixture f("exit 0");
        const MethodResult result = f.call(QStringLiteral("startTunnel"), argument);
        QCOMPARE(result.kind, MethodResult::Kind::Error);
        QCOMPARE(result.code, QStringLiteral("INVALID_ARGS"));
        QCOMPARE(result.message, message);
        QVERIFY(f.calls().isEmpty()); // nothing elevated
    }

    // The installer sees the exact bytes in a fresh 0600 file in a 0700
    // folder; once it has answered, the private key is gone.
    void configurationIsHandedOverPrivatelyAndExactly()
    {
        // The modes and the bytes are recorded while the script runs, the only time the file is
        // there to look at. Arguments three of the script is the configuration's path.
        Fixture f("stat -c %a \"$3\" > \"$dir/mode\"; stat -c %a \"$(dirname \"$3\")\" > \"$dir/folder-mode\"\n"
                  "cat \"$3\" > \"$dir/seen\"; exit 0");
        // The first text mixes CRLF, LF, a two-byte UTF-8 character and a missing last newline, so
        // a conversion of line ends or encoding would show. The second is empty and must still
        // arrive, as a file of zero bytes.
        for (const QString &text : {QStringLiteral("[Interface]\r\nPrivateKey = k\n\u00e9"), QString()}) {
            const MethodResult result = f.call(QStringLiteral("startTunnel"), config(text));
            QCOMPARE(result.kind, MethodResult::Kind::Success);
            QCOMPARE(result.value.toBool(), true);
            QCOMPARE(f.read(QStringLiteral("seen")), text.toUtf8());
            QCOMPARE(f.read(QStringLiteral("mode")), QByteArray("600\n"));
            QCOMPARE(f.read(QStringLiteral("folder-mode")), QByteArray("700\n"));
            QCOMPARE(f.handOffLeftovers(), QStringList());
        }
        // Compared as a whole line, so an unexpected fourth argument would fail here.
        QCOMPARE(f.calls().last(), QStringLiteral("/usr/lib/veskvpn/zarphvpn /svc-install ") + f.channel->configFile());
    }

    // The allow list reaches the installer as a second file beside the
    // configuration, in the form it reads, and goes with it.
    void allowListIsHandedOverBesideTheConfiguration()
    {
        // Without a fourth argument cat fails and the script writes "none". That also overwrites
        // the copy from an earlier run, so the second call below cannot pass or fail on old
        // content.
        Fixture f("cat \"$4\" > \"$dir/allow\" 2>/dev/null || echo none > \"$dir/allow\"; exit 0");
        QCborMap argument {{QStringLiteral("config"), QStringLiteral("c")},
            {QStringLiteral("allow"),
                QCborArray {QStringLiteral("192.0.2.1:443"), QStringLiteral("[2001:db8::1]:443")}},
            {QStringLiteral("lan"), true}};
        QCOMPARE(f.call(QStringLiteral("startTunnel"), argument).kind, MethodResult::Kind::Success);
        // The addresses keep their order, one api line for each, and the IPv6 one keeps its
        // brackets.
        QCOMPARE(
            f.read(QStringLiteral("allow")), QByteArray("api = 192.0.2.1:443\napi = [2001:db8::1]:443\nlan = yes\n"));
        QCOMPARE(f.calls().last(),
            QStringLiteral("/usr/lib/veskvpn/zarphvpn /svc-install ") + f.channel->configFile() + u' ' + f.folder()
                + QStringLiteral("/veskvpn.allow"));
        QCOMPARE(f.handOffLeftovers(), QStringList());

        // None asked for: no file, no argument.
        QCOMPARE(f.call(QStringLiteral("startTunnel"), config(QStringLiteral("c"))).kind, MethodResult::Kind::Success);
        QCOMPARE(f.read(QStringLiteral("allow")), QByteArray("none\n"));
        QCOMPARE(f.calls().last(), QStringLiteral("/usr/lib/veskvpn/zarphvpn /svc-install ") + f.channel->configFile());
    }

    // Whatever was put in the way, nothing is written through it, nothing
    // blocks, and nothing of ours is left.
    void handOffNeverWritesThroughWhatIsThere_data()
    {
        QTest::addColumn<QString>("setup");
        // True where the hand-off must still succeed by putting a new file in the place of what is
        // there. A folder that is not privately ours is refused, and a directory at the file's
        // name cannot be replaced by a plain file.
        QTest::addColumn<bool>("written");
        QTest::newRow("the folder is a link") << "folder-link" << false;
        QTest::newRow("the folder is open to others") << "folder-open" << false;
        QTest::newRow("the folder is another user's") << "folder-foreign" << false;
        QTest::newRow("a hard link to another file") << "hard-link" << true;
        QTest::newRow("a symbolic link to another file") << "symlink" << true;
        // Opening a FIFO for writing waits for a reader. None exists here, so a channel that
        // opened it that way would hang instead of answering.
        QTest::newRow("a FIFO") << "fifo" << true;
        QTest::newRow("a folder where the file goes") << "folder-in-place" << false;
    }

    void handOffNeverWritesThroughWhatIsThere()
    {
        QFETCH(QString, setup);
        QFETCH(bool, written);
        Fixture f("cat \"$3\" > \"$dir/seen\"; exit 0");
        const QString outside = f.dir.filePath(QStringLiteral("outside"));
        QFile precious(outside);
        QVERIFY(precious.open(QIODevice::WriteOnly) && precious.write("precious") == 8);
        precious.close();
        const QString elsewhere = f.dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // Opened to others on purpose: tightening the hand-off folder to 0700 through the link
        // would then change this mode, and the comparison after the call would see it.
        QFile::setPermissions(
            elsewhere, QFile::permissions(elsewhere) | QFileDevice::ReadOther | QFileDevice::ExeOther);
        QVERIFY(QDir().mkpath(f.dir.filePath(QStringLiteral("runtime"))));
        const QByteArray folder = QFile::encodeName(f.folder());
        const QByteArray file = QFile::encodeName(f.channel->configFile());
        // The name "folder-in-place" shares the prefix but concerns the file's place inside a good
        // folder, so it belongs to the other branch.
        if (setup.startsWith(QLatin1String("folder-")) && setup != QLatin1String("folder-in-place")) {
            if (setup == QLatin1String("folder-link")) {
                QVERIFY(QFile::link(elsewhere, f.folder()));
            } else {
                // Made private first and then spoiled, so that the folder's mode or its owner is
                // the one thing wrong with it. The wider mode is set with chmod because the umask
                // would cut it from mkdir.
                QCOMPARE(::mkdir(folder.constData(), 0700), 0);
                if (setup == QLatin1String("folder-open"))
                    QCOMPARE(::chmod(folder.constData(), 0755), 0);
                else if (::geteuid() != 0)
                    QSKIP("needs root to give a folder away");
                else
                    QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
            }
        } else {
            QCOMPARE(::mkdir(folder.constData(), 0700), 0);
            if (setup == QLatin1String("hard-link"))
                QCOMPARE(::link(QFile::encodeName(outside).constData(), file.constData()), 0);
            else if (setup == QLatin1String("symlink"))
                QVERIFY(QFile::link(outside, f.channel->configFile()));
            else if (setup == QLatin1String("fifo"))
                QCOMPARE(::mkfifo(file.constData(), 0600), 0);
            else
                QCOMPARE(::mkdir(file.constData(), 0700), 0);
        }
        // Taken after the set-up and just before the call, so a difference later can only come
        // from the hand-off.
        const QString mode = QString::number(QFile::permissions(elsewhere), 16);

        const MethodResult result = f.call(QStringLiteral("startTunnel"), config(QStringLiteral("secret")));
        QCOMPARE(f.read(QStringLiteral("outside")), QByteArray("precious"));
        QCOMPARE(QString::number(QFile::permissions(elsewhere), 16), mode);
        QCOMPARE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), true);
        if (written) {
            QCOMPARE(result.kind, MethodResult::Kind::Success);
            // The installer must have read the new text, not the content of the file that was
            // linked there.
            QCOMPARE(f.read(QStringLiteral("seen")), QByteArray("secret"));
            QCOMPARE(f.handOffLeftovers(), QStringList());
        } else {
            QCOMPARE(result.code, QStringLiteral("CONFIG_WRITE"));
            // A configuration that could not be written must stop the start before the user is
            // asked for a password.
            QVERIFY(f.calls().isEmpty());
            if (setup == QLatin1String("folder-in-place"))
                QCOMPARE(f.handOffLeftovers(), QStringList {QStringLiteral("veskvpn.conf")}); // theirs, untouched
        }
    }

    void unwritableConfigurationFolder()
    {
        Fixture f("exit 0");
        // A plain file in the path makes creating the folder fail even for root, which removed
        // write permission would not.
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
        // pkexec exits with 126 when the user dismisses the dialog and with 127 when authorisation
        // is not obtained or an error occurs. Only the first is the user's own choice and is
        // answered as a cancellation.
        QTest::newRow("start dismissed") << QByteArray("exit 126") << "startTunnel"
                                         << "CANCELLED"
                                         << "Connection cancelled";
        QTest::newRow("start not authorised") << QByteArray("exit 127") << "startTunnel"
                                              << "TUNNEL_ERROR"
                                              << "Could not start the VPN service";
        QTest::newRow("installer failed") << QByteArray("exit 1") << "startTunnel"
                                          << "TUNNEL_ERROR"
                                          << "Could not start the VPN service";
        // The shell kills itself, so the run ends by a signal and leaves no exit status to go by.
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
        // The fixture says that the service is not running, so an end that tells nothing, such as
        // the crash, settles as a failure here.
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
        QVERIFY(!QFile::exists(f.channel->configFile())); // whatever the answer
    }

    // The time in the polkit dialog does not count; the 20 s (here shorter)
    // run from the elevated copy's announced start; an end that tells
    // nothing is settled by asking whether the service runs.
    void elevatedRunsSettleOnTheTruth_data()
    {
        QTest::addColumn<QByteArray>("pkexec");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("consentMs");
        QTest::addColumn<int>("workMs");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("code");
        const int minutes = 600000;
        const QString start = QStringLiteral("startTunnel"), stop = QStringLiteral("stopTunnel");
        const QString tunnelError = QStringLiteral("TUNNEL_ERROR");
        // The bare echo is the announced start. The 1.5 s before it exceed the 500 ms for work but
        // count against the ten minutes for consent, so the start succeeds.
        QTest::newRow("a slow password entry is not a time-out")
            << QByteArray("sleep 1.5; echo; exit 0") << false << minutes << 500 << start << "";
        // exec replaces the shell with sleep, so ending the process ends the hang itself and
        // leaves no child behind. The 300 ms run out, the service is found down, and the start has
        // failed.
        QTest::newRow("a hang after the start is bounded")
            << QByteArray("echo; exec sleep 5") << false << minutes << 300 << start << tunnelError;
        QTest::newRow("a hang after the start, the service up")
            << QByteArray("echo; exec sleep 5") << true << minutes << 300 << start << "";
        QTest::newRow("a crash after the start, the service up")
            << QByteArray("echo; kill -SEGV $$") << true << minutes << 5000 << start << "";
        QTest::newRow("an odd exit, the service down")
            << QByteArray("echo; exit 3") << false << minutes << 5000 << start << tunnelError;
        QTest::newRow("an odd exit, the service up") << QByteArray("exit 3") << true << minutes << 5000 << start << "";
        // Exit 1 is a definite answer and stands even though the service runs, for instance from
        // before. Exit 3 in the rows above is not, and there the service's state decides.
        QTest::newRow("the installer's own failure stands")
            << QByteArray("echo; exit 1") << true << minutes << 5000 << start << tunnelError;
        QTest::newRow("a dismissed prompt stands")
            << QByteArray("exit 126") << true << minutes << 5000 << start << "CANCELLED";
        // No start is announced, so the consent limit of 300 ms ends this run and the 5 s for work
        // never begin.
        QTest::newRow("an undecided prompt is bounded")
            << QByteArray("exec sleep 5") << false << 300 << 5000 << start << tunnelError;
        // For a stop the same truth reads the other way round: a service that still runs means
        // that the stop failed.
        QTest::newRow("a hang in the remover is a failure")
            << QByteArray("echo; exec sleep 5") << true << minutes << 300 << stop << tunnelError;
    }

    void elevatedRunsSettleOnTheTruth()
    {
        QFETCH(QByteArray, pkexec);
        QFETCH(bool, running);
        QFETCH(int, consentMs);
        QFETCH(int, workMs);
        QFETCH(QString, method);
        QFETCH(QString, code);
        Fixture f(pkexec, running, std::chrono::milliseconds(consentMs), std::chrono::milliseconds(workMs));
        const MethodResult result = f.call(method, config(QStringLiteral("[Interface]\n")));
        if (code.isEmpty()) {
            QCOMPARE(result.kind, MethodResult::Kind::Success);
            QCOMPARE(result.value.toBool(), true);
        } else {
            QCOMPARE(result.kind, MethodResult::Kind::Error);
            QCOMPARE(result.code, code);
        }
        QVERIFY(!QFile::exists(f.channel->configFile()));
    }

    void statusStatsAndUnknownMethods()
    {
        Fixture running("exit 0", true);
        QCOMPARE(running.call(QStringLiteral("getStatus")).value.toBool(), true);
        Fixture stopped("exit 0", false);
        const MethodResult status = stopped.call(QStringLiteral("getStatus"));
        QCOMPARE(status.kind, MethodResult::Kind::Success);
        // The default is true so that an answer that is not a bool fails, instead of passing for
        // "not running". The running case above uses the default of false for the same reason.
        QCOMPARE(status.value.toBool(true), false);

        QCOMPARE(stopped.call(QStringLiteral("restartTunnel")).kind, MethodResult::Kind::NotImplemented);
        QVERIFY(stopped.calls().isEmpty());
    }

    // The running tunnel's counters as published; -1 for all three while no
    // tunnel has told them.
    void statsAreThePublishedTraffic_data()
    {
        QTest::addColumn<bool>("published");
        QTest::addColumn<qint64>("rx");
        QTest::addColumn<qint64>("tx");
        QTest::addColumn<qint64>("handshake");
        QTest::newRow("no tunnel") << false << qint64(-1) << qint64(-1) << qint64(-1);
        // Zero is a real reading here, bytes sent but no handshake yet, and must stay distinct
        // from the -1 that means no tunnel.
        QTest::newRow("before the first handshake") << true << qint64(0) << qint64(592) << qint64(0);
        // Cut to 32 bits, 5000000000 would come back as 705032704.
        QTest::newRow("flowing, past 32 bits")
            << true << qint64(5000000000) << qint64(7000000000) << qint64(1700000000);
    }

    void statsAreThePublishedTraffic()
    {
        QFETCH(bool, published);
        QFETCH(qint64, rx);
        QFETCH(qint64, tx);
        QFETCH(qint64, handshake);
        Fixture f("exit 0", published);
        if (published)
            f.published = TunnelStats {rx, tx, handshake};
        const MethodResult stats = f.call(QStringLiteral("getStats"), QStringLiteral("ignored"));
        QCOMPARE(stats.kind, MethodResult::Kind::Success);
        const QCborMap map = stats.value.toMap();
        // The lookups below fall back to 0, so the count is what shows that a key is missing in
        // the row where 0 is expected.
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.value(QStringLiteral("rx_bytes")).toInteger(0), rx);
        QCOMPARE(map.value(QStringLiteral("tx_bytes")).toInteger(0), tx);
        QCOMPARE(map.value(QStringLiteral("last_handshake")).toInteger(0), handshake);
        QVERIFY(f.calls().isEmpty()); // nothing elevated
    }

    void oneCallAtATimeWithoutFreezingTheLoop()
    {
        // The start and the stop each run this script, 1.2 s in all if one follows the other.
        // getStats runs nothing.
        Fixture f("sleep 0.6; exit 0");
        QStringList order;
        int ticks = 0;
        QTimer frame;
        QObject::connect(&frame, &QTimer::timeout, [&] { ++ticks; });
        frame.start(20);
        // The three calls go out without waiting between them. getStats could be answered at once,
        // so finding it second shows that it waited for the start to finish.
        f.registry.send(kChannel, encodeCall({QStringLiteral("startTunnel"), config(QStringLiteral("a"))}),
            [&](const QByteArray &) { order << QStringLiteral("start"); });
        f.registry.send(kChannel, encodeCall({QStringLiteral("getStats"), {}}),
            [&](const QByteArray &) { order << QStringLiteral("stats"); });
        f.registry.send(kChannel, encodeCall({QStringLiteral("stopTunnel"), {}}),
            [&](const QByteArray &) { order << QStringLiteral("stop"); });
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 10000);
        QCOMPARE(order, (QStringList {QStringLiteral("start"), QStringLiteral("stats"), QStringLiteral("stop")}));
        // A 20 ms timer could fire about 60 times in 1.2 s. Asking for 20 leaves room for a slow
        // machine, while a loop blocked during the runs would stay far below.
        QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks))); // the loop kept running through 1.2 s of waiting
    }
};

QTEST_GUILESS_MAIN(TestTunnelChannel)
#include "tst_tunnel_channel.moc"
