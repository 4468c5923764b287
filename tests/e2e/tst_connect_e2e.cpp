#include "command.h"
#include "core/services/desktop_tunnel_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/tunnel_client.h"
#include "method_channel.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/running_client.h"
#include "support/snapshot_difference.h"
#include "support/virtual_display.h"
#include "tunnel_channel.h"
#include "tunnel_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

using namespace vesk;
using namespace vesk::channel;
using namespace vesk::host;
using namespace vesk::test;

// A whole connect and disconnect as the user does them: the real connection
// controller, the reference backend carrying the server's peers on a real
// WireGuard device, the host's tunnel channel running the elevated installer
// and remover, and the tunnel service.
//
// The lab is two network namespaces of the test's own. "server" holds the
// WireGuard server (wireguard-go), an "internet" address on its loopback and
// a public IP lookup service there. "client" reaches the server's endpoint
// over a veth and nothing else: the internet address is reachable only
// through a tunnel. The test runs itself again inside "client" (through
// `ip netns exec`, which also gives it a private /etc/resolv.conf), so the
// app, the backend on loopback, the installer, the remover and the service
// all live there, as on a user's machine. The outer copy owns the lab and
// removes it however the inner copy ended.
namespace {

constexpr auto kInnerFlag = "--in-client-namespace";
constexpr auto kLabVariable = "VESK_E2E_LAB";

constexpr auto kInternet = "198.18.0.1";
constexpr quint16 kLookupPort = 80;
constexpr auto kServerVeth = "10.77.0.1";
constexpr auto kClientVeth = "10.77.0.2";
constexpr quint16 kServerPort = 51820;
// The backend's seeded server 1 ("US East") leases addresses of 10.65.0.0/16
// and keeps 10.65.0.1 for its own end.
constexpr int kServerId = 1;
constexpr auto kServerTunnelEnd = "10.65.0.1";

constexpr int kStepMs = 30000;

struct Case
{
    const char *name;
    bool signedIn;
    bool killSwitch;
    const char *dns;
};

const Case kCases[] = {
    {"free path", false, false, ""},
    {"account path", true, false, ""},
    {"free path, kill switch and own DNS", false, true, kServerTunnelEnd},
};

// Names in the shared spaces (namespaces, links, UAPI sockets) are unique to
// this run.
struct LabNames
{
    QString id;

    QString server() const { return QStringLiteral("vsks") + id; }
    QString client() const { return QStringLiteral("vskc") + id; }
    QString serverDevice() const { return QStringLiteral("vskw") + id; }
    QString tunnel() const { return QStringLiteral("vskt") + id; }
    QString serverVeth() const { return QStringLiteral("vsva") + id; }
    QString clientVeth() const { return QStringLiteral("vsvb") + id; }
    QString serverSocket() const { return QStringLiteral("/var/run/wireguard/%1.sock").arg(serverDevice()); }
};

bool ip(const QStringList &arguments)
{
    const CommandResult result = runCommand(QStringLiteral("ip"), arguments);
    if (!result.ok())
        qWarning().noquote() << "ip" << arguments.join(u' ') << "failed:" << result.output;
    return result.ok();
}

// Long-lived helpers end with the test process, even when it is killed.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The outer copy: the lab.

class Lab
{
public:
    Lab() : names {QStringLiteral("e%1").arg(::getpid() % 100000)} { }

    ~Lab() { tearDown(); }

    bool setUp()
    {
        m_made = true;
        QDir().mkpath(QStringLiteral("/etc/netns/") + names.client());
        QFile resolv(QStringLiteral("/etc/netns/%1/resolv.conf").arg(names.client()));
        if (!resolv.open(QIODevice::WriteOnly) || resolv.write("nameserver 192.0.2.53\n") < 0)
            return false;
        resolv.close();

        const QString s = names.server(), c = names.client();
        const QString in = QStringLiteral("-n");
        // No default route in the client: the internet address answers only
        // through a tunnel.
        if (!(ip({QStringLiteral("netns"), QStringLiteral("add"), s})
                && ip({QStringLiteral("netns"), QStringLiteral("add"), c})
                && ip({QStringLiteral("link"), QStringLiteral("add"), names.serverVeth(), QStringLiteral("type"),
                    QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), names.clientVeth()})
                && ip({QStringLiteral("link"), QStringLiteral("set"), names.serverVeth(), QStringLiteral("netns"), s})
                && ip({QStringLiteral("link"), QStringLiteral("set"), names.clientVeth(), QStringLiteral("netns"), c})
                && ip({in, s, QStringLiteral("addr"), QStringLiteral("add"),
                    QString::fromLatin1(kServerVeth) + QStringLiteral("/24"), QStringLiteral("dev"),
                    names.serverVeth()})
                && ip({in, s, QStringLiteral("link"), QStringLiteral("set"), names.serverVeth(), QStringLiteral("up")})
                && ip(
                    {in, s, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")})
                && ip({in, s, QStringLiteral("addr"), QStringLiteral("add"),
                    QString::fromLatin1(kInternet) + QStringLiteral("/32"), QStringLiteral("dev"),
                    QStringLiteral("lo")})
                && ip({in, c, QStringLiteral("addr"), QStringLiteral("add"),
                    QString::fromLatin1(kClientVeth) + QStringLiteral("/24"), QStringLiteral("dev"),
                    names.clientVeth()})
                && ip({in, c, QStringLiteral("link"), QStringLiteral("set"), names.clientVeth(), QStringLiteral("up")})
                && ip({in, c, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                    QStringLiteral("up")})))
            return false;

        // The server's device; the backend gives it its key and port and
        // adds and removes its peers.
        dieWithParent(m_serverDevice);
        m_serverDevice.setProcessChannelMode(QProcess::ForwardedChannels);
        m_serverDevice.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), s, QStringLiteral("wireguard-go"), QStringLiteral("-f"),
                names.serverDevice()});
        // The socket exists a moment before wireguard-go serves it.
        if (!waitUntil([this] {
                return runCommand(QStringLiteral("wg"), {QStringLiteral("show"), names.serverDevice()}).ok();
            }))
            return false;
        if (!(ip({in, s, QStringLiteral("addr"), QStringLiteral("add"),
                  QString::fromLatin1(kServerTunnelEnd) + QStringLiteral("/16"), QStringLiteral("dev"),
                  names.serverDevice()})
                && ip({in, s, QStringLiteral("link"), QStringLiteral("set"), names.serverDevice(),
                    QStringLiteral("up")})))
            return false;

        dieWithParent(m_lookup);
        m_lookup.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), s, QStringLiteral(IP_LOOKUP_SERVICE_PATH),
                QString::fromLatin1(kInternet), QString::number(kLookupPort)});
        if (!waitUntil([this] {
                m_lookup.waitForReadyRead(20);
                return m_lookup.canReadLine() || m_lookup.state() == QProcess::NotRunning;
            })
            || m_lookup.readLine().trimmed() != "listening")
            return false;

        // IPv6 duplicate address detection on the veth ends on its own time;
        // waited for, so that it does not show up as a change by the tunnel.
        return waitUntil([c] {
            return runCommand(QStringLiteral("ip"),
                {QStringLiteral("-n"), c, QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("show"),
                    QStringLiteral("tentative")})
                .output.trimmed()
                .isEmpty();
        });
    }

    TunnelPaths paths() const
    {
        TunnelPaths p;
        p.interfaceName = names.tunnel();
        p.stateDir = m_work.filePath(QStringLiteral("state"));
        p.runDir = m_work.filePath(QStringLiteral("run"));
        return p;
    }

    // What every process in the client namespace sees: direct service mode,
    // DNS through the namespace's own resolv.conf, this run's names.
    QProcessEnvironment clientEnvironment() const
    {
        const TunnelPaths p = paths();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VESKVPN_SERVICE_MANAGER"), QStringLiteral("direct"));
        env.insert(QStringLiteral("VESKVPN_DNS_METHOD"), QStringLiteral("file"));
        env.insert(QStringLiteral("VESKVPN_INTERFACE"), p.interfaceName);
        env.insert(QStringLiteral("VESKVPN_STATE_DIR"), p.stateDir);
        env.insert(QStringLiteral("VESKVPN_RUN_DIR"), p.runDir);
        env.remove(QStringLiteral("VESKVPN_PKEXEC"));
        env.insert(QString::fromLatin1(kLabVariable), names.id);
        return env;
    }

    // Runs this test program again inside the client namespace.
    bool runInner(const QString &function, QByteArray *output)
    {
        QProcess inner;
        dieWithParent(inner);
        inner.setProcessEnvironment(clientEnvironment());
        inner.setProcessChannelMode(QProcess::MergedChannels);
        inner.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), names.client(), QCoreApplication::applicationFilePath(),
                QString::fromLatin1(kInnerFlag), function});
        const bool ended = inner.waitForFinished(240000);
        if (!ended) {
            inner.kill();
            inner.waitForFinished(5000);
        }
        *output = inner.readAll();
        return ended && inner.exitStatus() == QProcess::NormalExit && inner.exitCode() == 0;
    }

    // Whatever a failed run left: the service, its device, its kill switch.
    void removeTunnel()
    {
        QProcess remover;
        remover.setProcessEnvironment(clientEnvironment());
        remover.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        remover.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), names.client(), QStringLiteral(ZARPHVPN_PATH),
                QStringLiteral("/svc-remove")});
        if (!remover.waitForFinished(30000))
            remover.kill();
        if (const auto pid = TunnelLock::holder(paths()))
            ::kill(*pid, SIGKILL);
        runCommand(QStringLiteral("ip"),
            {QStringLiteral("-n"), names.client(), QStringLiteral("link"), QStringLiteral("del"), names.tunnel()});
    }

    void tearDown()
    {
        if (!m_made)
            return;
        m_made = false;
        removeTunnel();
        for (QProcess *helper : {&m_lookup, &m_serverDevice}) {
            if (helper->state() != QProcess::NotRunning) {
                helper->kill();
                helper->waitForFinished(5000);
            }
        }
        runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), names.client()});
        runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), names.server()});
        QDir(QStringLiteral("/etc/netns/") + names.client()).removeRecursively();
        QFile::remove(names.serverSocket());
        QFile::remove(paths().uapiSocket());
    }

    const LabNames names;

private:
    QTemporaryDir m_work;
    QProcess m_serverDevice;
    QProcess m_lookup;
    bool m_made = false;
};

bool labPossible(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("needs root for network namespaces");
        return false;
    }
    for (const char *tool : {"ip", "wg", "wireguard-go", "nft"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *why = QStringLiteral("needs %1").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The inner copy: inside the client namespace.

// The internet address inside the server namespace answers (a TCP
// connection to the lookup service).
bool reachesInternet()
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QString::fromLatin1(kInternet)), kLookupPort);
    return socket.waitForConnected(3000);
}

QString wgShow(const QString &device, const QString &what)
{
    // The UAPI socket is shared by all namespaces: wg finds the server's
    // device from here.
    return QString::fromLatin1(runCommand(QStringLiteral("wg"), {QStringLiteral("show"), device, what}).output);
}

// Bytes the server's device received from all its peers.
qint64 serverReceived(const LabNames &names)
{
    qint64 sum = 0;
    for (const QString &line : wgShow(names.serverDevice(), QStringLiteral("transfer")).split(u'\n'))
        sum += line.section(u'\t', 1, 1).toLongLong();
    return sum;
}

QString command(const QString &program, const QStringList &arguments)
{
    return QString::fromLatin1(runCommand(program, arguments).output);
}

// Everything the tunnel may touch in this namespace.
QString snapshot()
{
    QString all;
    for (const QStringList &what : vesk::test::networkStateQueries())
        all += command(QStringLiteral("ip"), what);
    all += command(QStringLiteral("nft"), {QStringLiteral("list"), QStringLiteral("ruleset")});
    QFile resolv(QStringLiteral("/etc/resolv.conf"));
    if (resolv.open(QIODevice::ReadOnly))
        all += QString::fromLatin1(resolv.readAll());
    // Link indexes and address lifetimes change; names and addresses must not.
    all.replace(QRegularExpression(QStringLiteral("^\\d+: "), QRegularExpression::MultilineOption), QString());
    all.replace(QRegularExpression(QStringLiteral("\\\\\\s+valid_lft.*")), QString());
    return all;
}

// Counts the host's answers to getStatus: the connection's watch over the
// service asks every few seconds.
class StatusAnswers : public BinaryMessenger
{
public:
    explicit StatusAnswers(BinaryMessenger &inner) : m_inner(inner) { }

    void setHandler(const QString &name, Handler handler) override { m_inner.setHandler(name, std::move(handler)); }
    void send(const QString &name, const QByteArray &message, Reply reply) override
    {
        const auto call = decodeCall(message);
        const bool status = call && call->method == QLatin1String("getStatus");
        m_inner.send(name, message, [this, status, reply](const QByteArray &answer) {
            reply(answer);
            if (status)
                ++count;
        });
    }

    int count = 0;

private:
    BinaryMessenger &m_inner;
};

// The app as the desktop process runs it: the host's side of the channel
// (the elevated runs directly, as root), the app's tunnel client on it, and
// the connection engine with the lookup service as the first public IP
// service and the real clock.
struct App
{
    App(const QString &backend, const QString &handOffFolder)
        : channel(channelOptions(handOffFolder)),
          world(backend,
              {
                  tunnelServiceProvider.overrideWithValue(std::make_shared<TunnelService>(
                      std::make_shared<DesktopTunnelService>(std::make_shared<TunnelClient>(&status)))),
                  ipServiceProvider.overrideWithValue(std::make_shared<IpService>(IpServiceOptions {
                      {QStringLiteral("http://%1:%2").arg(QString::fromLatin1(kInternet)).arg(kLookupPort)}})),
                  clockProvider.overrideWithValue(std::make_shared<Clock>()),
              })
    {
        channel.registerOn(registry);
    }

    static TunnelChannel::Options channelOptions(const QString &handOffFolder)
    {
        TunnelChannel::Options options;
        options.elevation.executable = QStringLiteral(ZARPHVPN_PATH);
        options.configDirectory = handOffFolder;
        return options;
    }

    ChannelRegistry registry;
    StatusAnswers status {registry};
    TunnelChannel channel;
    ConnectionWorld world;
};

// Takes down whatever a failed check left, after the checks have looked.
struct RemoveTunnelAtEnd
{
    ~RemoveTunnelAtEnd() { runCommand(QStringLiteral(ZARPHVPN_PATH), {QStringLiteral("/svc-remove")}, {}, 30000); }
};

} // namespace

class TestConnectInClientNamespace : public QObject
{
    Q_OBJECT

    LabNames m_names {qEnvironmentVariable(kLabVariable)};
    TunnelPaths m_paths = TunnelPaths::fromEnvironment();
    std::unique_ptr<BackendProcess> m_backend;
    QTemporaryDir m_work;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(!m_names.id.isEmpty());
        try {
            m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo"),
                QStringLiteral("--server-device"), QStringLiteral("%1=%2").arg(kServerId).arg(m_names.serverSocket()),
                QStringLiteral("--server-endpoint"),
                QStringLiteral("%1=%2:%3").arg(kServerId).arg(QString::fromLatin1(kServerVeth)).arg(kServerPort)});
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    QString handOffFolder() const { return m_work.filePath(QStringLiteral("runtime/veskvpn")); }

    void connectAndDisconnect_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("dns");
        for (const Case &c : kCases)
            QTest::newRow(c.name) << c.signedIn << c.killSwitch << QString::fromLatin1(c.dns);
    }

    void connectAndDisconnect()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, killSwitch);
        QFETCH(QString, dns);
        RemoveTunnelAtEnd removeAtEnd;

        App app(m_backend->baseUrl(), handOffFolder());
        ConnectionWorld &world = app.world;
        if (signedIn)
            world.signIn(QStringLiteral("demo@veskvpn.test"), QStringLiteral("demo-password"));
        world.setSettings(killSwitch, dns);
        const Server server = world.serverCalled(QStringLiteral("New York"));
        QCOMPARE(server.id, kServerId);

        const QString before = snapshot();
        QVERIFY2(!reachesInternet(), "the lab lets the client out without a tunnel");

        world.connectTo(server);
        QCOMPARE(world.state(), VpnConnectionState::connected);
        QCOMPARE(world.read(connectionErrorProvider), std::nullopt);
        const QString address = world.read(networkIpProvider).value();
        QVERIFY2(address.startsWith(QStringLiteral("10.65.")), qPrintable(address));

        // Traffic goes through the tunnel, and the lookup service sees the
        // tunnel's address.
        const qint64 received = serverReceived(m_names);
        QVERIFY(reachesInternet());
        QVERIFY(serverReceived(m_names) > received);
        QTRY_COMPARE_WITH_TIMEOUT(world.read(publicIpProvider), std::optional<QString>(address), kStepMs);

        // The watch over the service asks the host whether the tunnel runs,
        // and leaves a live one alone.
        const int asked = app.status.count;
        QTRY_VERIFY_WITH_TIMEOUT(app.status.count > asked, kStepMs);
        world.settle();
        QCOMPARE(world.state(), VpnConnectionState::connected);

        const QString during = snapshot();
        QCOMPARE(during.contains(QStringLiteral("table inet veskvpn_killswitch")), killSwitch);
        const QString nameserver = dns.isEmpty() ? QStringLiteral("1.1.1.1") : dns;
        QVERIFY2(during.contains(QStringLiteral("nameserver ") + nameserver), qPrintable(during));
        QVERIFY(QFile::exists(m_paths.configFile()));
        const QString lease = address + QStringLiteral("/32");
        QVERIFY(wgShow(m_names.serverDevice(), QStringLiteral("allowed-ips")).contains(lease));
        const std::optional<CachedFreeSession> session = FreeSessionCacheService(world.prefs).read();
        QCOMPARE(session.has_value(), !signedIn);

        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        QCOMPARE(world.read(publicIpProvider), std::nullopt);
        QVERIFY(!reachesInternet());

        // Nothing of the tunnel is left: links, addresses, rules, routes,
        // nft, resolv.conf, the state folder with the canonical
        // configuration, the device's socket, the hand-off file, the lock.
        QVERIFY(waitUntil([this] {
            return !runCommand(
                QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("show"), m_paths.interfaceName})
                        .ok();
        }));
        const QString after = snapshot();
        QVERIFY2(after == before, qPrintable(vesk::test::snapshotDifference(before, after)));
        QVERIFY(!QFileInfo::exists(m_paths.stateDir));
        QVERIFY(!QFileInfo::exists(m_paths.uapiSocket()));
        QCOMPARE(TunnelLock::state(m_paths), TunnelLock::State::Absent);
        QCOMPARE(QDir(handOffFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList());

        if (signedIn) {
            // The account keeps its device, and the server its peer.
            QVERIFY(wgShow(m_names.serverDevice(), QStringLiteral("allowed-ips")).contains(lease));
            return;
        }
        // The free session is released: the server forgets the peer, and the
        // token no longer names a session.
        QTRY_VERIFY_WITH_TIMEOUT(
            !wgShow(m_names.serverDevice(), QStringLiteral("allowed-ips")).contains(lease), kStepMs);
        JsonHttp http(m_backend->baseUrl());
        QJsonObject release;
        release.insert(QStringLiteral("session_token"), session->session_token);
        QCOMPARE(http.post(QStringLiteral("/free/disconnect"), release).status, 404);
    }

    // The real client in a real window: a pick on the servers screen
    // connects, the connect button disconnects and connects again, traffic
    // passes while the badge says connected, and nothing is left after.
    void connectPageDrivesTheTunnel()
    {
        RemoveTunnelAtEnd removeAtEnd;
        vesk::test::VirtualDisplay display;
        if (!display.isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server: ") + display.problem()));
        const QString before = snapshot();

        vesk::test::RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.display = display.display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        vesk::test::RunningClient client(options);
        QVERIFY2(client.start(kStepMs), qPrintable(client.whyNotStarted()));
        vesk::test::AutomationClient &ui = client.automation();
        const auto badgeSays = [&ui](const char *text) {
            return ui.waitFor(QStringLiteral("connectionStatusText"), QStringLiteral("text"),
                QJsonValue(QString::fromLatin1(text)), kStepMs);
        };
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui.last()));

        // The lab's server is picked on the servers screen, which connects.
        const QString tile = QStringLiteral("serverTile_%1").arg(kServerId);
        QCOMPARE(ui.request(QStringLiteral("push /servers")), QStringLiteral("ok"));
        QVERIFY2(
            ui.waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs), qPrintable(ui.last()));
        QCOMPARE(ui.request(QStringLiteral("type serversSearchField New York")), QStringLiteral("ok"));
        QVERIFY2(ui.waitFor(tile, QStringLiteral("visible"), true, kStepMs), qPrintable(ui.last()));
        QVERIFY2(
            ui.waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs), qPrintable(ui.last()));
        QVERIFY2(ui.click(tile), qPrintable(ui.last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui.last()));
        QVERIFY(reachesInternet());

        // The big button: off, then on again.
        QVERIFY2(
            ui.waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs), qPrintable(ui.last()));
        QVERIFY2(ui.click(QStringLiteral("connectButton")), qPrintable(ui.last()));
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui.last()));
        QVERIFY(!reachesInternet());
        QVERIFY2(ui.click(QStringLiteral("connectButton")), qPrintable(ui.last()));
        QVERIFY2(badgeSays("YOU ARE CONNECTED"), qPrintable(ui.last()));
        QVERIFY(reachesInternet());
        QVERIFY2(ui.waitFor(QStringLiteral("connectionTimer"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui.last()));
        QVERIFY2(ui.click(QStringLiteral("connectButton")), qPrintable(ui.last()));
        QVERIFY2(badgeSays("NOT CONNECTED"), qPrintable(ui.last()));

        QVERIFY(waitUntil([this] {
            return !runCommand(
                QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("show"), m_paths.interfaceName})
                        .ok();
        }));
        client.stop();
        const QString after = snapshot();
        QVERIFY2(after == before, qPrintable(vesk::test::snapshotDifference(before, after)));
        QCOMPARE(TunnelLock::state(m_paths), TunnelLock::State::Absent);
    }

    // The tunnel's device goes away under a connected client with the kill
    // switch on: the service keeps the kill switch (fails closed), the app
    // notices through its watch and connects the same server again while the
    // network stays closed, releasing the lost free session once the new one
    // runs; a disconnect then lifts the kill switch and leaves nothing behind.
    void deadTunnelIsReconnectedAndDisconnectLiftsTheKillSwitch()
    {
        RemoveTunnelAtEnd removeAtEnd;
        App app(m_backend->baseUrl(), handOffFolder());
        ConnectionWorld &world = app.world;
        world.setSettings(true, QString());
        const QString before = snapshot();
        world.connectTo(world.serverCalled(QStringLiteral("New York")));
        QCOMPARE(world.state(), VpnConnectionState::connected);
        const QString lease = world.read(networkIpProvider).value() + QStringLiteral("/32");
        const QString token = FreeSessionCacheService(world.prefs).read().value().session_token;

        QVERIFY(runCommand(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_paths.interfaceName})
                    .ok());
        QTRY_COMPARE_WITH_TIMEOUT(world.state(), VpnConnectionState::connecting, kStepMs);
        QVERIFY(snapshot().contains(QStringLiteral("table inet veskvpn_killswitch")));
        QVERIFY(!reachesInternet());
        QTRY_COMPARE_WITH_TIMEOUT(world.state(), VpnConnectionState::connected, kStepMs);
        QCOMPARE(world.read(connectionBlockProvider), std::nullopt);
        QVERIFY(reachesInternet());
        const QString newToken = FreeSessionCacheService(world.prefs).read().value().session_token;
        QVERIFY(newToken != token);
        Q_UNUSED(lease);
        JsonHttp http(m_backend->baseUrl());
        QJsonObject release;
        release.insert(QStringLiteral("session_token"), token);
        QCOMPARE(http.post(QStringLiteral("/free/disconnect"), release).status, 404);

        world.disconnect();
        QCOMPARE(world.state(), VpnConnectionState::disconnected);
        const QString after = snapshot();
        QVERIFY2(after == before, qPrintable(vesk::test::snapshotDifference(before, after)));
        QVERIFY(!QFileInfo::exists(m_paths.stateDir));
        QCOMPARE(TunnelLock::state(m_paths), TunnelLock::State::Absent);
    }
};

class TestConnectEndToEnd : public QObject
{
    Q_OBJECT

    std::unique_ptr<Lab> m_lab;

private Q_SLOTS:
    void initTestCase()
    {
        QString why;
        if (!labPossible(&why))
            QSKIP(qPrintable(why));
        m_lab = std::make_unique<Lab>();
        QVERIFY2(m_lab->setUp(), "the lab could not be set up");
    }

    void cleanupTestCase() { m_lab.reset(); }

    // After a failed case, the next starts without its leftovers.
    void cleanup()
    {
        if (m_lab)
            m_lab->removeTunnel();
    }

    void connectAndDisconnect_data()
    {
        QTest::addColumn<QString>("name");
        for (const Case &c : kCases)
            QTest::newRow(c.name) << QString::fromLatin1(c.name);
    }

    void deadTunnel()
    {
        QByteArray output;
        const bool passed
            = m_lab->runInner(QStringLiteral("deadTunnelIsReconnectedAndDisconnectLiftsTheKillSwitch"), &output);
        QTextStream(stdout) << output << Qt::flush;
        QVERIFY2(passed, "the run inside the client namespace failed (its output is above)");
    }

    void connectPage()
    {
        QByteArray output;
        const bool passed = m_lab->runInner(QStringLiteral("connectPageDrivesTheTunnel"), &output);
        QTextStream(stdout) << output << Qt::flush;
        QVERIFY2(passed, "the run inside the client namespace failed (its output is above)");
    }

    void connectAndDisconnect()
    {
        QFETCH(QString, name);
        QByteArray output;
        const bool passed = m_lab->runInner(QStringLiteral("connectAndDisconnect:") + name, &output);
        QTextStream(stdout) << output << Qt::flush;
        QVERIFY2(passed, "the run inside the client namespace failed (its output is above)");
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    if (argc > 1 && qstrcmp(argv[1], kInnerFlag) == 0) {
        std::vector<char *> arguments {argv[0]};
        arguments.insert(arguments.end(), argv + 2, argv + argc);
        TestConnectInClientNamespace inner;
        return QTest::qExec(&inner, int(arguments.size()), arguments.data());
    }
    TestConnectEndToEnd outer;
    return QTest::qExec(&outer, argc, argv);
}

#include "tst_connect_e2e.moc"
