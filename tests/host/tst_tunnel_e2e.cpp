/*
 * Runs the real zarphvpn binary against live WireGuard devices and checks what it does to routing,
 * firewall, DNS, lock and status files. Each test builds its own Lab, calls setUp() before
 * anything else, and mostly takes a snapshot of the client namespace to compare with once the
 * tunnel is gone. Commands run through ip netns exec, while the test reads the service's lock and
 * published status directly from the same folders. Pings tell whether an address answers, and the
 * byte counters on the server tell whether the packets came through the tunnel. LockHolder and
 * Flow are child processes that last as long as their objects, and ~Lab clears up even when a
 * check ends a test early.
 */
#include "command.h"
#include "core/services/tunnel_liveness_watch.h"
#include "support/as_user.h"
#include "support/snapshot_difference.h"
#include "tunnel_lock.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::host;

// The real tunnel between two network namespaces of the test's own: a
// "server" with a WireGuard peer and an "internet" address on its loopback,
// a "client" running zarphvpn's tunnel service in direct mode. Traffic stays
// inside these namespaces.
namespace {

constexpr auto kInternet = "198.18.0.1";

// Shared by all labs of this process, so that two labs in a row get different names even though
// the process id stays the same.
int serial = 0;

// Owns everything a test creates outside its own process: namespaces, devices, files below
// /etc/netns and the control sockets. The names are fixed at construction, before anything exists,
// so the destructor can clean up after a setUp() that stopped halfway.
struct Lab
{
    // Must stay the first member, because the names below are built from it in declaration order.
    // Process id 1234567 gives 34567, and the first lab is then "34567a". With a four letter
    // prefix a name has at most ten characters, which keeps it within Linux's limit of 15 for an
    // interface name.
    QString id = QStringLiteral("%1%2").arg(::getpid() % 100000).arg(char('a' + serial++ % 26));
    QString server = QStringLiteral("vsks") + id;
    QString client = QStringLiteral("vskc") + id;
    QString serverWg = QStringLiteral("vskw") + id;
    QString tunnel = QStringLiteral("vskt") + id;
    QString serverVeth = QStringLiteral("vsva") + id;
    QString serverWgB = QStringLiteral("vskx") + id;
    QTemporaryDir work;
    // The userspace WireGuard devices run as children of the test for as long as the lab lives.
    // Server B's is started only by setUpServerB(); killing a process that was never started does
    // nothing.
    QProcess serverDevice, serverDeviceB;
    QString serverPublic, serverPublicB, clientPrivate, clientPublic;

    // Runs one wg subcommand and returns its output without the newline at the end, ready to be
    // put into a configuration or an argument. "pubkey" reads the private key from standard input,
    // which is what the second parameter is for.
    static QString wgKey(const QStringList &arguments, const QByteArray &input = {})
    {
        return QString::fromLatin1(runCommand(QStringLiteral("wg"), arguments, input).output).trimmed();
    }

    bool ip(const QStringList &arguments) { return runCommand(QStringLiteral("ip"), arguments).ok(); }

    // Builds the namespaces and the veth between them, then the server's WireGuard device, and
    // last waits for IPv6 to settle. Returns false at the first step that fails; what was made
    // until then is left to the destructor.
    bool setUp()
    {
        // ip netns exec mounts the files in /etc/netns/NAME over those in /etc for the command it
        // runs. With this file in place the service rewrites the lab's resolv.conf, and the
        // machine's own stays out of it. It has to exist before the first command runs in the
        // client namespace.
        QDir().mkpath(QStringLiteral("/etc/netns/") + client);
        QFile resolv(QStringLiteral("/etc/netns/%1/resolv.conf").arg(client));
        resolv.open(QIODevice::WriteOnly);
        resolv.write("nameserver 192.0.2.53\n");
        resolv.close();
        const QString a = serverVeth, b = QStringLiteral("vsvb") + id;
        bool ok = ip({QStringLiteral("netns"), QStringLiteral("add"), server})
            && ip({QStringLiteral("netns"), QStringLiteral("add"), client})
            && ip({QStringLiteral("link"), QStringLiteral("add"), a, QStringLiteral("type"), QStringLiteral("veth"),
                QStringLiteral("peer"), QStringLiteral("name"), b})
            && ip({QStringLiteral("link"), QStringLiteral("set"), a, QStringLiteral("netns"), server})
            && ip({QStringLiteral("link"), QStringLiteral("set"), b, QStringLiteral("netns"), client})
            && ip({QStringLiteral("-n"), server, QStringLiteral("addr"), QStringLiteral("add"),
                QStringLiteral("10.77.0.1/24"), QStringLiteral("dev"), a})
            && ip(
                {QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("set"), a, QStringLiteral("up")})
            && ip({QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                QStringLiteral("up")})
            && ip({QStringLiteral("-n"), server, QStringLiteral("addr"), QStringLiteral("add"),
                QString::fromLatin1(kInternet) + QStringLiteral("/32"), QStringLiteral("dev"), QStringLiteral("lo")})
            && ip({QStringLiteral("-n"), client, QStringLiteral("addr"), QStringLiteral("add"),
                QStringLiteral("10.77.0.2/24"), QStringLiteral("dev"), b})
            && ip(
                {QStringLiteral("-n"), client, QStringLiteral("link"), QStringLiteral("set"), b, QStringLiteral("up")})
            && ip({QStringLiteral("-n"), client, QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                QStringLiteral("up")})
            && ip({QStringLiteral("-n"), client, QStringLiteral("route"), QStringLiteral("add"),
                QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("10.77.0.1")});
        if (!ok)
            return false;

        const QString serverPrivate = wgKey({QStringLiteral("genkey")});
        serverPublic = wgKey({QStringLiteral("pubkey")}, serverPrivate.toLatin1());
        clientPrivate = wgKey({QStringLiteral("genkey")});
        clientPublic = wgKey({QStringLiteral("pubkey")}, clientPrivate.toLatin1());
        // With -f the device stays in the foreground, so that it remains the child held by
        // serverDevice and can be killed through it.
        serverDevice.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("wireguard-go"),
                QStringLiteral("-f"), serverWg});
        // wg can configure the device only once its control socket is there. Network namespaces do
        // not separate the file system, so the socket shows up in the machine's /var/run, which is
        // also why the interface name has to be unique there. If the time runs out, the wg set
        // below fails and setUp() returns false.
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(QStringLiteral("/var/run/wireguard/%1.sock").arg(serverWg)) && !deadline.hasExpired())
            QThread::msleep(10);
        // wg set takes a private key only as a file name. The file is closed before the command
        // starts, so that the key is on disk by then and not still in QFile's buffer.
        QFile key(work.filePath(QStringLiteral("server.key")));
        key.open(QIODevice::WriteOnly);
        key.write(serverPrivate.toLatin1());
        key.close();
        return runCommand(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("wg"),
                       QStringLiteral("set"), serverWg, QStringLiteral("listen-port"), QStringLiteral("51820"),
                       QStringLiteral("private-key"), key.fileName(), QStringLiteral("peer"), clientPublic,
                       QStringLiteral("allowed-ips"), QStringLiteral("10.99.0.2/32")})
                   .ok()
            && ip({QStringLiteral("-n"), server, QStringLiteral("addr"), QStringLiteral("add"),
                QStringLiteral("10.99.0.1/24"), QStringLiteral("dev"), serverWg})
            && ip({QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("set"), serverWg,
                QStringLiteral("up")})
            && settled();
    }

    // IPv6 duplicate address detection on the veth finishes on its own time;
    // wait for it so that it does not show up as a change made by the tunnel.
    bool settled()
    {
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // The filter lists only addresses still under detection, so empty output means that
            // none is left. Giving up after ten seconds makes setUp() fail, instead of letting a
            // test start from a snapshot that would still change.
            if (runCommand(QStringLiteral("ip"),
                    {QStringLiteral("-n"), client, QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("show"),
                        QStringLiteral("tentative")})
                    .output.trimmed()
                    .isEmpty())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // A second server on the same host: its own key, port 51821, and its
    // own tunnel network (10.98.0.0/24), so that traffic shows which carried it.
    bool setUpServerB()
    {
        const QString serverPrivate = wgKey({QStringLiteral("genkey")});
        // Only the server side gets a new key pair. The peer added below is the client key made in
        // setUp(), so setUp() has to run first.
        serverPublicB = wgKey({QStringLiteral("pubkey")}, serverPrivate.toLatin1());
        serverDeviceB.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("wireguard-go"),
                QStringLiteral("-f"), serverWgB});
        const QDeadlineTimer deadline(10000);
        while (!QFile::exists(QStringLiteral("/var/run/wireguard/%1.sock").arg(serverWgB)) && !deadline.hasExpired())
            QThread::msleep(10);
        QFile key(work.filePath(QStringLiteral("serverB.key")));
        key.open(QIODevice::WriteOnly);
        key.write(serverPrivate.toLatin1());
        key.close();
        return runCommand(QStringLiteral("ip"),
                   {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("wg"),
                       QStringLiteral("set"), serverWgB, QStringLiteral("listen-port"), QStringLiteral("51821"),
                       QStringLiteral("private-key"), key.fileName(), QStringLiteral("peer"), clientPublic,
                       QStringLiteral("allowed-ips"), QStringLiteral("10.98.0.2/32")})
                   .ok()
            && ip({QStringLiteral("-n"), server, QStringLiteral("addr"), QStringLiteral("add"),
                QStringLiteral("10.98.0.1/24"), QStringLiteral("dev"), serverWgB})
            && ip({QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("set"), serverWgB,
                QStringLiteral("up")});
    }

    // Counts, on the "internet" side, every packet from the client that did
    // not come through a tunnel: anything but WireGuard's UDP and IPv6
    // neighbour discovery arriving on the server's veth.
    bool countLeaks()
    {
        const QByteArray rules = "table inet vskleak {\n chain pre {\n  type filter hook prerouting priority -300;\n"
                                 "  iifname \""
            + serverVeth.toLatin1()
            + "\" udp dport { 51820, 51821 } accept\n"
              "  icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit, "
              "mld2-listener-report } accept\n"
              "  iifname \""
            + serverVeth.toLatin1()
            + "\" counter name leaks accept\n }\n"
              " counter leaks { }\n}\n";
        return runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("nft"), QStringLiteral("-f"),
                QStringLiteral("-")},
            rules)
            .ok();
    }

    // Returns -1 when the counter cannot be read, for example before countLeaks() has run. A
    // comparison with 0 then fails instead of taking a missing counter for a closed network.
    qint64 leaked()
    {
        const QString out = QString::fromLatin1(runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("nft"), QStringLiteral("list"),
                QStringLiteral("counter"), QStringLiteral("inet"), QStringLiteral("vskleak"), QStringLiteral("leaks")})
                                                    .output);
        // nft prints the counter as "packets 12 bytes 1008", from which this takes 12.
        const auto match = QRegularExpression(QStringLiteral("packets (\\d+)")).match(out);
        return match.hasMatch() ? match.captured(1).toLongLong() : -1;
    }

    // Also runs when a failed QVERIFY returns from the middle of a test, so no step may rely on an
    // earlier one having worked. The service goes first, while its namespace still exists for it
    // to clean up in; the namespaces go after the processes that live in them.
    ~Lab()
    {
        zarphvpn({QStringLiteral("/svc-remove")});
        // Whoever still holds the lock after the orderly removal is killed outright, so that no
        // tunnel process outlives the lab and its folders.
        if (const auto pid = TunnelLock::holder(paths()))
            ::kill(*pid, SIGKILL);
        ip({QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("del"), serverWg});
        ip({QStringLiteral("-n"), server, QStringLiteral("link"), QStringLiteral("del"), serverWgB});
        serverDevice.kill();
        serverDevice.waitForFinished(3000);
        serverDeviceB.kill();
        serverDeviceB.waitForFinished(3000);
        ip({QStringLiteral("netns"), QStringLiteral("del"), client});
        ip({QStringLiteral("netns"), QStringLiteral("del"), server});
        // These paths lie outside the namespaces and the temporary folder, so nothing else takes
        // them away. A device ended by SIGKILL has no chance to remove its own socket.
        QDir(QStringLiteral("/etc/netns/") + client).removeRecursively();
        QFile::remove(QStringLiteral("/var/run/wireguard/%1.sock").arg(serverWg));
        QFile::remove(QStringLiteral("/var/run/wireguard/%1.sock").arg(serverWgB));
        QFile::remove(QStringLiteral("/var/run/wireguard/%1.sock").arg(tunnel));
    }

    // The single source of the tunnel's name and folders. zarphvpn() hands the same values to the
    // service through its environment, so the TunnelLock calls in the tests look at the very files
    // the service writes. All but the interface name lies in the temporary folder, which separates
    // one lab from the next.
    TunnelPaths paths() const
    {
        TunnelPaths p;
        p.interfaceName = tunnel;
        p.stateDir = work.filePath(QStringLiteral("state"));
        p.runDir = work.filePath(QStringLiteral("run"));
        return p;
    }

    // Both route everything; only the first (a /0) has the kill switch.
    QString writeClientConfig(bool everything, const QByteArray &extra = {})
    {
        return writeConfig(everything, false, extra);
    }

    // The same for server B.
    QString writeConfigB(bool everything, const QByteArray &extra = {}) { return writeConfig(everything, true, extra); }

    QString writeConfig(bool everything, bool serverB, const QByteArray &extra)
    {
        // One fixed name for both servers, so each call replaces what the last one wrote. A caller
        // should pass the path on before it writes another configuration. The file is closed, and
        // so written out, when this method returns.
        const QString path = work.filePath(QStringLiteral("client.conf"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QByteArray net = serverB ? "10.98.0." : "10.99.0.";
        file.write("[Interface]\nPrivateKey = " + clientPrivate.toLatin1() + "\nAddress = " + net + "2/32\nDNS = " + net
            + "1\n" + extra + "\n[Peer]\nPublicKey = " + (serverB ? serverPublicB : serverPublic).toLatin1()
            + "\nAllowedIPs = " + (everything ? "0.0.0.0/0, ::/0" : net + "0/24, 198.18.0.0/24")
            + "\nEndpoint = 10.77.0.1:" + (serverB ? "51821" : "51820") + "\nPersistentKeepalive = 25\n");
        return path;
    }

    // Runs the binary inside the client namespace, where it can change only that namespace's
    // links, routes and firewall. Its settings go through env because the process is started by ip
    // and not by the test itself.
    CommandResult zarphvpn(const QStringList &arguments)
    {
        const TunnelPaths p = paths();
        return runCommand(QStringLiteral("ip"),
            QStringList {QStringLiteral("netns"), QStringLiteral("exec"), client, QStringLiteral("env"),
                QStringLiteral("VESKVPN_SERVICE_MANAGER=direct"), QStringLiteral("VESKVPN_DNS_METHOD=file"),
                QStringLiteral("VESKVPN_INTERFACE=") + p.interfaceName,
                QStringLiteral("VESKVPN_STATE_DIR=") + p.stateDir, QStringLiteral("VESKVPN_RUN_DIR=") + p.runDir,
                QStringLiteral(ZARPHVPN_PATH)}
                + arguments,
            {}, 30000);
    }

    // What the tunnel process said, for failure messages.
    QByteArray tunnelLog() const
    {
        QFile log(paths().logFile());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray("(no tunnel log)");
    }

    // Installs, or fails the test with everything both processes said.
    bool install(bool everything)
    {
        // Uses server A's configuration. Called while a tunnel runs, it replaces that tunnel,
        // which is how the tests turn the kill switch on and off. The tunnel's log is printed on
        // failure because the service is a separate process whose messages need not be in the
        // installer's output.
        const CommandResult result = zarphvpn({QStringLiteral("/svc-install"), writeClientConfig(everything)});
        if (!result.ok())
            qWarning().noquote() << "install failed, exit" << result.exitCode << result.output << tunnelLog();
        return result.ok();
    }

    // Connects over TCP from the client, as a backend call would.
    bool connects(const char *address, int port)
    {
        // /dev/tcp is a feature of bash, so plain sh would not do. A firewall that drops packets
        // gives no refusal and would leave the connect hanging, so timeout ends it after two
        // seconds. A refused connection and a dropped one both come back as false.
        return runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), client, QStringLiteral("timeout"), QStringLiteral("2"),
                QStringLiteral("bash"), QStringLiteral("-c"),
                QStringLiteral("exec 3<>/dev/tcp/%1/%2").arg(QString::fromLatin1(address)).arg(port)},
            {}, 5000)
            .ok();
    }

    // Like the client configuration this has one fixed path, so a second call replaces the first
    // list. The file is closed on return, before any command can read it.
    QString writeAllowList(const QByteArray &text)
    {
        const QString path = work.filePath(QStringLiteral("client.allow"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }

    // One ping with a wait of one second. True means that both directions worked, but not by which
    // route; tests that care compare serverReceived() before and after.
    bool reaches(const char *address)
    {
        return runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), client, QStringLiteral("ping"), QStringLiteral("-c1"),
                QStringLiteral("-W1"), QString::fromLatin1(address)})
            .ok();
    }

    // wg prints peer key, bytes received and bytes sent, separated by tabs, so field 1 is what the
    // server got from the client. "KEY, 1200, 980" gives 1200. Without a peer the output is empty
    // and the result is 0.
    qint64 serverReceived(bool serverB = false)
    {
        const QString out = QString::fromLatin1(runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), server, QStringLiteral("wg"), QStringLiteral("show"),
                serverB ? serverWgB : serverWg, QStringLiteral("transfer")})
                                                    .output);
        return out.section(u'\t', 1, 1).toLongLong();
    }

    // Everything the tunnel may touch in the client namespace.
    QString snapshot()
    {
        // Joins the addresses, routes and other queries with the firewall rules and resolv.conf
        // into one text, so that tests can both compare two states as a whole and search for a
        // single entry. The resolv.conf is read through ip netns exec because only there the
        // client's own file lies over /etc/resolv.conf.
        QString all;
        for (const QStringList &what : vesk::test::networkStateQueries())
            all += QString::fromLatin1(
                runCommand(QStringLiteral("ip"), QStringList {QStringLiteral("-n"), client} + what).output);
        all += QString::fromLatin1(runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), client, QStringLiteral("nft"), QStringLiteral("list"),
                QStringLiteral("ruleset")})
                                       .output);
        all += QString::fromLatin1(runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), client, QStringLiteral("cat"),
                QStringLiteral("/etc/resolv.conf")})
                                       .output);
        // Link indexes and statistics change; names and addresses must not.
        all.replace(QRegularExpression(QStringLiteral("^\\d+: "), QRegularExpression::MultilineOption), QString());
        // One-line output of ip marks a joined line with a backslash, and the lifetimes of an
        // address follow it. Cutting from that backslash to the end of the line keeps a lifetime
        // that counts down from looking like a change.
        all.replace(QRegularExpression(QStringLiteral("\\\\\\s+valid_lft.*")), QString());
        return all;
    }

    // The userspace device of the tunnel under test (its name is unique).
    std::optional<pid_t> wireguardGo() const
    {
        // The kernel separates the arguments in cmdline by zero bytes and ends the last one with
        // another. QByteArrayLiteral keeps the zeros inside the literal, where a plain C string
        // would end at the first. Matching only the end lets the program be started with a full
        // path, as in /usr/bin/wireguard-go.
        const QByteArray wanted = QByteArrayLiteral("wireguard-go\0-f\0") + tunnel.toLatin1() + '\0';
        QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            QFile cmdline(processes.next() + QStringLiteral("/cmdline"));
            // A process that ended since the listing, or an entry of /proc that is no process, has
            // no file to open and is passed over. For a match, fileName() is the folder's name,
            // which is the process id.
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().endsWith(wanted))
                return processes.fileName().toInt();
        }
        return std::nullopt;
    }

    // Waits for the service's lock to be free, which says nothing of the interface. Tests that
    // need both call tunnelGone() as well.
    bool serviceGone()
    {
        const QDeadlineTimer deadline(8000);
        while (!deadline.hasExpired()) {
            if (TunnelLock::state(paths()) == TunnelLock::State::Absent)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Waits until ip no longer finds the interface. Tests do this before comparing snapshots,
    // since an interface still on its way out would show up as a difference.
    bool tunnelGone()
    {
        const QDeadlineTimer deadline(8000);
        while (!deadline.hasExpired()) {
            if (!runCommand(QStringLiteral("ip"),
                    {QStringLiteral("-n"), client, QStringLiteral("link"), QStringLiteral("show"), tunnel})
                     .ok())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
};

// Holds a file's lock with flock(1) until destroyed, as root or as the user
// "nobody"; the script runs while it holds, with the file as $1.
class LockHolder
{
public:
    // Returns once the script has printed "held", or once it is clear that it will not. A lock
    // that could not be had is no error here: the caller asks held().
    LockHolder(const QString &file, bool asNobody, const QString &script = {})
    {
        // With -F flock does not fork but becomes the command, so the process started here is the
        // one holding the lock. With -n it ends at once if the lock is taken. The script is put
        // directly before the echo and must bring its own semicolon; the second "sh" fills $0,
        // which makes the file $1. The sleep ends the hold after a minute at the latest.
        QStringList command {QStringLiteral("flock"), QStringLiteral("-F"), QStringLiteral("-n"), file,
            QStringLiteral("sh"), QStringLiteral("-c"), script + QStringLiteral("echo held; exec sleep 60"),
            QStringLiteral("sh"), file};
        if (asNobody)
            command = QStringList {QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(vesk::test::kNobody),
                          QStringLiteral("--regid=%1").arg(vesk::test::kNogroup), QStringLiteral("--clear-groups")}
                + command;
        m_process.start(command.takeFirst(), command);
        const QDeadlineTimer deadline(5000);
        // Ends when the lock is held, when the process has ended because it could not open or lock
        // the file, or after five seconds. Output is collected piece by piece, so "held" is found
        // even if it arrives after an error message.
        while (!m_output.contains("held") && m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            m_process.waitForReadyRead(50);
            m_output += m_process.readAll();
        }
    }
    // The lock belongs to the open file, which the kernel closes with the process, so killing it
    // is enough to let go. Waiting makes sure that this has happened before the next step.
    ~LockHolder()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    bool held() const { return m_output.contains("held"); }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The published traffic as the app's driver hands it on.
std::optional<vesk::TunnelTraffic> trafficOf(const TunnelPaths &paths)
{
    // Empty when nothing is published, which the liveness watch is given as it is. A handshake
    // time of 0 means that there has been none yet, and is passed on as no value instead of as a
    // moment in 1970.
    const auto stats = TunnelLock::publishedStats(paths);
    if (!stats)
        return std::nullopt;
    vesk::TunnelTraffic traffic {stats->rxBytes, stats->txBytes, std::nullopt};
    if (stats->lastHandshake > 0)
        traffic.lastHandshake = std::chrono::seconds(stats->lastHandshake);
    return traffic;
}

// Pings without waiting for answers, for as long as it lives.
class Flow
{
public:
    // Sends five packets a second whether or not they are answered, which gives the tunnel steady
    // outgoing traffic. The constructor returns as soon as the process has started, not when the
    // first answer comes.
    Flow(const QString &netns, const char *address)
    {
        m_ping.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), netns, QStringLiteral("ping"), QStringLiteral("-q"),
                QStringLiteral("-i"), QStringLiteral("0.2"), QString::fromLatin1(address)});
        m_ping.waitForStarted(5000);
    }
    ~Flow()
    {
        m_ping.terminate();
        if (!m_ping.waitForFinished(3000)) {
            m_ping.kill();
            m_ping.waitForFinished(3000);
        }
    }

private:
    QProcess m_ping;
};

// Checks for root first and then for the tools in order, and names the first one missing. The text
// is set only when the result is false.
bool labPossible(QString *why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("needs root for network namespaces");
        return false;
    }
    for (const char *tool : {"ip", "wg", "wireguard-go", "nft", "ping", "flock", "setpriv"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *why = QStringLiteral("needs %1").arg(QString::fromLatin1(tool));
            return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and "_data". A failed check returns from the slot at once, so cleaning up is left to the
// destructors of Lab, LockHolder and Flow.
class TestTunnelEndToEnd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A skip in this slot skips the whole class, so a machine without root or without the tools
    // reports why instead of failing each test.
    void initTestCase()
    {
        QString why;
        if (!labPossible(&why))
            QSKIP(qPrintable(why));
    }

    void tunnelWithoutKillSwitchCarriesEverythingAndStopRestoresEverything()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        // Taken after setUp() has waited for IPv6 and before the service touches anything, so
        // whatever differs at the end was left behind by the tunnel.
        const QString before = lab.snapshot();
        QVERIFY(lab.install(false));
        const qint64 received = lab.serverReceived();
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.serverReceived() > received); // through the tunnel, its own packets still outside it
        QCOMPARE(TunnelLock::state(lab.paths()), TunnelLock::State::Running);
        QVERIFY(!lab.snapshot().contains(QStringLiteral("veskvpn_killswitch")));

        QVERIFY(QFile::exists(lab.paths().configFile()));

        const auto remove = lab.zarphvpn({QStringLiteral("/svc-remove")});
        QVERIFY2(remove.ok(), remove.output.constData());
        QVERIFY(lab.tunnelGone());
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
        QVERIFY(!QFileInfo::exists(lab.paths().stateDir)); // the private key went with the service
    }

    void fullTunnelReachesTheInternetThroughTheTunnel()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        QVERIFY(lab.install(true));
        const qint64 received = lab.serverReceived();
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.serverReceived() > received); // it went through the tunnel
        const QString during = lab.snapshot();
        QVERIFY(during.contains(QStringLiteral("nameserver 10.99.0.1")));
        QVERIFY(during.contains(QStringLiteral("table inet veskvpn_killswitch")));
        // Here 51820 is the number of a routing table, not the port of the same number: the rule
        // sends traffic to a table of the tunnel's own.
        QVERIFY(during.contains(QStringLiteral("lookup 51820")));

        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.tunnelGone());
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
        QVERIFY(!QFileInfo::exists(lab.paths().stateDir));
    }

    // Started by hand on a fresh machine: no state or run folder yet, DNS by
    // rewriting resolv.conf (whose backup needs the state folder).
    void serviceStartedByHandMakesItsFolders()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        QVERIFY(!QFileInfo::exists(lab.paths().stateDir) && !QFileInfo::exists(lab.paths().runDir));
        const TunnelPaths p = lab.paths();
        QProcess service;
        service.setProcessChannelMode(QProcess::ForwardedChannels);
        service.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.client, QStringLiteral("env"),
                QStringLiteral("VESKVPN_DNS_METHOD=file"), QStringLiteral("VESKVPN_INTERFACE=") + p.interfaceName,
                QStringLiteral("VESKVPN_STATE_DIR=") + p.stateDir, QStringLiteral("VESKVPN_RUN_DIR=") + p.runDir,
                QStringLiteral(ZARPHVPN_PATH), QStringLiteral("/service"), lab.writeClientConfig(true)});
        const QDeadlineTimer deadline(15000);
        // waitForFinished() serves as the pause between two looks, and notices at once if the
        // service ends early. The comparison after the loop decides, whichever of the three
        // conditions ended it.
        while (TunnelLock::state(p) != TunnelLock::State::Running && service.state() != QProcess::NotRunning
            && !deadline.hasExpired())
            service.waitForFinished(20);
        QCOMPARE(TunnelLock::state(p), TunnelLock::State::Running);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(p.stateDir).constData(), &info), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so the mode has to be
        // exactly 0700. The folder holds the private key, which others must not reach.
        QCOMPARE(info.st_mode & 07777, 0700u);
        QCOMPARE(info.st_uid, 0u);
        QVERIFY(lab.snapshot().contains(QStringLiteral("nameserver 10.99.0.1")));
        QVERIFY(lab.reaches(kInternet));

        service.terminate(); // ip netns exec and env exec: this is the service itself
        QVERIFY(service.waitForFinished(10000));
        // A normal exit shows that the service handled SIGTERM and took itself down; a process
        // that simply died of the signal would be reported as crashed.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    void secondInstallReplacesTheTunnelAndRemoveOfNothingIsQuiet()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        const auto nothing = lab.zarphvpn({QStringLiteral("/svc-remove")});
        QVERIFY(nothing.ok());
        QCOMPARE(nothing.output, QByteArray("\n")); // its start announced, and no log line

        QVERIFY(lab.install(false));
        const auto pid = TunnelLock::holder(lab.paths());
        QVERIFY(pid);
        QVERIFY(!lab.snapshot().contains(QStringLiteral("veskvpn_killswitch")));
        QVERIFY(lab.install(true)); // now with the kill switch: a new tunnel on the new file
        const auto replaced = TunnelLock::holder(lab.paths());
        // Another process id shows that a new service runs and that the old one was not merely
        // given the new file.
        QVERIFY(replaced && replaced != pid);
        QVERIFY(lab.snapshot().contains(QStringLiteral("veskvpn_killswitch")));
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.install(false)); // and back: the kill switch goes with the file that had it
        QVERIFY(!lab.snapshot().contains(QStringLiteral("veskvpn_killswitch")));
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.tunnelGone());
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    // A server switch with the kill switch on and traffic flowing the whole
    // time. Handed over, nothing gets out around the tunnels; the remover
    // first (as the app did), packets leak, which shows that the count sees them.
    void switchKeepsTheNetworkClosed_data()
    {
        QTest::addColumn<bool>("removerFirst");
        QTest::newRow("one install hands over") << false;
        QTest::newRow("remover, then install: leaks") << true;
    }

    void switchKeepsTheNetworkClosed()
    {
        QFETCH(bool, removerFirst);
        Lab lab;
        QVERIFY(lab.setUp());
        QVERIFY(lab.setUpServerB());
        const QString before = lab.snapshot();
        QVERIFY(lab.install(true));
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.countLeaks());
        QCOMPARE(lab.leaked(), 0);

        QProcess traffic;
        // An interval of 5 ms makes 200 packets a second, so a gap of 50 ms in the firewall would
        // let out about ten. The limit of 20 seconds ends ping by itself should the test not get
        // to stop it.
        traffic.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.client, QStringLiteral("ping"), QStringLiteral("-q"),
                QStringLiteral("-i"), QStringLiteral("0.005"), QStringLiteral("-w"), QStringLiteral("20"),
                QString::fromLatin1(kInternet)});
        QVERIFY(traffic.waitForStarted(3000));
        QThread::msleep(300);
        // Read before the switch, while server B has carried nothing for this client. The rise
        // checked at the end shows that the traffic really moved over and not only that the
        // address answers.
        const qint64 throughB = lab.serverReceived(true);
        if (removerFirst)
            QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QElapsedTimer took;
        took.start();
        const CommandResult switched = lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeConfigB(true)});
        const qint64 switchMs = took.elapsed();
        QVERIFY2(switched.ok(), switched.output + lab.tunnelLog());
        QThread::msleep(300);
        ::kill(static_cast<pid_t>(traffic.processId()), SIGINT); // ping's summary: sent and answered
        traffic.waitForFinished(3000);

        const qint64 leaked = lab.leaked();
        // The last line of ping's summary that is not empty holds the round trip times; the one
        // before it, picked here, has the packets sent and received.
        qInfo().noquote()
            << "packets outside the tunnel during the switch:" << leaked << "; switch took" << switchMs << "ms;"
            << QString::fromLatin1(traffic.readAllStandardOutput()).section(u'\n', -2, -2, QString::SectionSkipEmpty);
        // The row with the remover first is the control. If it showed no packets, the zero in the
        // other row would prove nothing, because the counter might simply not see them.
        if (removerFirst)
            QVERIFY(leaked > 0);
        else
            QCOMPARE(leaked, 0);
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.serverReceived(true) > throughB); // through server B now
        QVERIFY(lab.snapshot().contains(QStringLiteral("10.98.0.2")));
        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.tunnelGone());
        runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.server, QStringLiteral("nft"),
                QStringLiteral("delete"), QStringLiteral("table"), QStringLiteral("inet"), QStringLiteral("vskleak")});
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    // A tunnel told to hand over takes itself down but leaves its kill switch
    // closed, marked for whoever comes next: the remover lifts it.
    void handedOverTunnelLeavesTheNetworkClosed()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        QVERIFY(lab.install(true));
        const auto pid = TunnelLock::holder(lab.paths());
        QVERIFY(pid);
        QCOMPARE(::kill(*pid, SIGUSR1), 0);
        QVERIFY(lab.serviceGone());
        QVERIFY(lab.tunnelGone());
        const QByteArray log = lab.tunnelLog();
        QVERIFY2(log.contains("handing over to the next tunnel; keeping the kill switch"), log.constData());
        QVERIFY(!TunnelLock::lastRunEndedCleanly(lab.paths()));
        QVERIFY(lab.snapshot().contains(QStringLiteral("table inet veskvpn_killswitch")));
        // With the device gone the client's default route over the veth would carry this ping, so
        // only the kill switch left behind can be stopping it.
        QVERIFY(!lab.reaches(kInternet));

        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.reaches(kInternet));
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    // A start that fails once its device is due: after a hand-over the
    // network was closed and stays closed; from nothing, there was no tunnel
    // to fail closed for and nothing stays.
    void failedStartAfterAHandOverKeepsTheNetworkClosed_data()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::newRow("after a hand-over: stays closed") << true;
        QTest::newRow("from nothing: nothing stays") << false;
    }

    void failedStartAfterAHandOverKeepsTheNetworkClosed()
    {
        // Both rows make the same install fail in the same way; they differ only in whether a
        // tunnel has just handed over. The expected results at the end follow from that one flag.
        QFETCH(bool, handedOver);
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        if (handedOver) {
            QVERIFY(lab.install(true));
            const auto pid = TunnelLock::holder(lab.paths());
            QVERIFY(pid);
            QCOMPARE(::kill(*pid, SIGUSR1), 0);
            QVERIFY(lab.serviceGone());
        }
        // Where the device's control socket goes, something it cannot replace.
        const QString socket = lab.paths().uapiSocket();
        // Makes the socket's path a folder with something in it. Such a folder can be neither
        // unlinked nor bound as a socket, so the device fails late, after the configuration has
        // already been accepted.
        QVERIFY(QDir().mkpath(socket + QStringLiteral("/blocker")));
        const auto failed = lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeClientConfig(true)});
        // Done before the first check, because a failing check returns at once and the
        // destructor's QFile::remove() does not take away a folder.
        QDir(socket).removeRecursively();
        QCOMPARE(failed.exitCode, 1);
        const QByteArray log = lab.tunnelLog();
        QVERIFY2(log.contains("RunTunnelService: setting up the WireGuard device failed"), log.constData());
        // After a hand-over the table must still be there and the ping must fail; from nothing
        // there must be no table and the ping must get through.
        QCOMPARE(lab.snapshot().contains(QStringLiteral("table inet veskvpn_killswitch")), handedOver);
        QCOMPARE(lab.reaches(kInternet), !handedOver);

        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.reaches(kInternet));
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    // A switch whose new file is refused, or whose endpoint cannot be found,
    // leaves the running tunnel as it was.
    void refusedSwitchKeepsTheOldTunnel_data()
    {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("PostUp") << QByteArray("PostUp = touch /tmp/veskvpn-owned\n")
                                << QByteArray("PostUp is not allowed");
        QTest::newRow("unknown key") << QByteArray("Bogus = 1\n") << QByteArray("configuration refused");
    }

    void refusedSwitchKeepsTheOldTunnel()
    {
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, message);
        Lab lab;
        QVERIFY(lab.setUp());
        QVERIFY(lab.install(true));
        const auto pid = TunnelLock::holder(lab.paths());
        // The reference here is the state with the tunnel up, not the one before it: a refused
        // switch must leave routes, firewall and DNS of the running tunnel exactly as they are.
        const QString running = lab.snapshot();
        const auto refused = lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeClientConfig(true, extra)});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains(message), refused.output.constData());
        QCOMPARE(TunnelLock::holder(lab.paths()), pid);
        QCOMPARE(TunnelLock::state(lab.paths()), TunnelLock::State::Running);
        const qint64 received = lab.serverReceived();
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.serverReceived() > received);
        QVERIFY2(lab.snapshot() == running, qPrintable(vesk::test::snapshotDifference(running, lab.snapshot())));
    }

    // Whoever may take the tunnel's lock keeps every tunnel from starting,
    // and an install would then "succeed" with no device at all.
    void otherUsersCannotKeepTheTunnelFromStarting()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        // Others may look into the lab's folders, as they may into /run.
        QCOMPARE(::chmod(QFile::encodeName(lab.work.path()).constData(), 0711), 0);
        // Installed and removed once, only so that the lock file exists for the other user to try.
        // That try comes before the second install, so it would have the lock first if the file's
        // permissions let it.
        QVERIFY(lab.install(false));
        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.tunnelGone());
        QVERIFY(QFile::exists(lab.paths().pidFile())); // the lock file stays between runs

        const LockHolder attacker(lab.paths().pidFile(), true);
        QVERIFY(lab.install(false));
        const qint64 received = lab.serverReceived();
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.serverReceived() > received); // through the tunnel
        QCOMPARE(TunnelLock::state(lab.paths()), TunnelLock::State::Running);
        QVERIFY2(!attacker.held(), attacker.output().constData());
        // Without root, the desktop still learns that the tunnel runs.
        const TunnelPaths paths = lab.paths();
        QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedRunning(paths); }), std::optional<bool>(true));
        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedRunning(paths); }), std::optional<bool>(false));
    }

    // An install succeeds only when the tunnel it started holds the lock and
    // brought its device up; a lock some other program holds is no tunnel.
    void installFailsUnlessItsTunnelComesUp_data()
    {
        QTest::addColumn<QString>("script");
        // The empty script only holds the lock. The second one also writes a status naming its own
        // process: $$ is the shell's id, and the exec of sleep keeps that id, so the status names
        // a live process that does hold the lock.
        QTest::newRow("the lock held by another program") << QString();
        QTest::newRow("the lock held by another program claiming to run")
            << QStringLiteral("printf '%s\\nrunning\\n' $$ >\"$1\"; ");
    }

    void installFailsUnlessItsTunnelComesUp()
    {
        QFETCH(QString, script);
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        const TunnelPaths p = lab.paths();
        // The folders are made here with the modes from TunnelPaths, because no service has run
        // yet and flock needs a folder to create the lock file in.
        QVERIFY(ensureOwnFolder(p.runDir, TunnelPaths::kRunDirMode));
        QVERIFY(ensureOwnFolder(p.lockDir(), TunnelPaths::kLockDirMode));
        const LockHolder holder(p.pidFile(), false, script);
        QVERIFY2(holder.held(), holder.output().constData());
        if (!script.isEmpty())
            QCOMPARE(TunnelLock::state(p), TunnelLock::State::Running); // what it claims

        const auto install = lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeClientConfig(false)});
        QCOMPARE(install.exitCode, 1);
        QVERIFY2(install.output.contains("InstallAndStartTunnel: the tunnel's lock is held by another program"),
            install.output.constData());
        QVERIFY(lab.tunnelGone());
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
    }

    void hostileConfigurationChangesNothing()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        const auto refused = lab.zarphvpn(
            {QStringLiteral("/svc-install"), lab.writeClientConfig(true, "PostUp = touch /tmp/veskvpn-owned\n")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.output.contains("PostUp is not allowed"));
        // The refused file contains the private key, and the message about it must not repeat that
        // key. The file named in PostUp must not exist either, since its absence shows that the
        // command was not run.
        QVERIFY(!refused.output.contains(lab.clientPrivate.toLatin1()));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/veskvpn-owned")));
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));

        const auto relative = lab.zarphvpn({QStringLiteral("/svc-install"), QStringLiteral("client.conf")});
        QCOMPARE(relative.exitCode, 1);
        // The link points to a configuration without the forbidden line, so what is refused here
        // is the link and not the contents.
        const QString link = lab.work.filePath(QStringLiteral("link.conf"));
        QFile::link(lab.writeClientConfig(true), link);
        QCOMPARE(lab.zarphvpn({QStringLiteral("/svc-install"), link}).exitCode, 1);
    }

    // The service counts the tunnel's traffic and publishes it where the
    // desktop, without root, reads it; gone with the tunnel.
    void trafficIsPublishedForTheDesktop()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        // QTemporaryDir makes its folder for the owner alone. The execute bit lets another user
        // pass through to a path it knows without being able to list the folder, which the reads
        // as another user below depend on.
        QCOMPARE(::chmod(QFile::encodeName(lab.work.path()).constData(), 0711), 0);
        QVERIFY(lab.install(false));
        const TunnelPaths paths = lab.paths();
        QTRY_VERIFY_WITH_TIMEOUT(TunnelLock::publishedStats(paths).has_value(), 5000);
        const TunnelStats before = *TunnelLock::publishedStats(paths);
        QVERIFY(lab.reaches(kInternet));
        QVERIFY(lab.reaches(kInternet));
        // Reads the published figures anew on each call, since the service writes them at its own
        // pace and the check is repeated until it holds. Figures that are absent for a moment
        // count as not grown yet.
        const auto grown = [&] {
            const auto now = TunnelLock::publishedStats(paths);
            return now && now->rxBytes > before.rxBytes && now->txBytes > before.txBytes && now->lastHandshake > 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(grown(), 5000);
        const TunnelStats after = *TunnelLock::publishedStats(paths);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Both times are whole seconds, so one second ahead is allowed for rounding. The 30
        // seconds back leave room for a slow machine, while a time in another unit or from another
        // clock would fall far outside.
        QVERIFY2(after.lastHandshake <= now + 1 && after.lastHandshake >= now - 30,
            qPrintable(QStringLiteral("handshake %1, now %2").arg(after.lastHandshake).arg(now)));
        // What the server counts is what we count, in the other direction.
        QVERIFY(after.txBytes <= lab.serverReceived());
        // At least as much, not equal: keepalives may add to the counters between the two reads.
        QCOMPARE(vesk::test::asUser([&] {
            const auto seen = TunnelLock::publishedStats(paths);
            return seen && seen->rxBytes >= after.rxBytes && seen->txBytes >= after.txBytes;
        }),
            std::optional<bool>(true));

        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedStats(paths).has_value(); }),
            std::optional<bool>(false));
    }

    // The liveness rule on the real counters, read as the app reads them:
    // traffic both ways, or one way only (the server drops it, and its
    // keepalives are all that comes back), stays alive; once the server
    // forgets our peer, the same traffic is found dead. The time it took is
    // printed.
    void aTunnelThatGetsNoAnswerIsFoundDead_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("both ways") << QString::fromLatin1(kInternet);
        QTest::newRow("one way") << QStringLiteral("198.18.0.99"); // no such host; the server forwards nothing
    }

    void aTunnelThatGetsNoAnswerIsFoundDead()
    {
        QFETCH(QString, target);
        Lab lab;
        QVERIFY(lab.setUp());
        QVERIFY(lab.install(false));
        const TunnelPaths paths = lab.paths();
        QVERIFY(lab.reaches(kInternet)); // a handshake first
        vesk::TunnelLivenessWatch watch(std::make_shared<vesk::Clock>());
        const QByteArray address = target.toLatin1();
        // Declared after the lab, so it is destroyed first and ping ends before its namespace is
        // deleted.
        const Flow flow(lab.client, address.constData());
        // Sleeps for one sample interval and then feeds the watch, so the loops below give it
        // readings at the spacing it is made for. The verdict returned is the one after the new
        // sample.
        const auto sample = [&] {
            QThread::sleep(static_cast<unsigned long>(vesk::TunnelLivenessWatch::kSampleInterval.count()));
            return watch.add(trafficOf(paths));
        };
        QElapsedTimer live;
        live.start();
        // Each sample has to be alive, not just the last, so a single false alarm in these 24
        // seconds fails the test.
        while (live.elapsed() < 24000)
            QCOMPARE(sample(), vesk::TunnelLivenessWatch::Verdict::Alive);

        // Without the peer the server no longer knows the client's key and neither answers its
        // packets nor sends it keepalives, while the client's own device and routes stay
        // untouched.
        QVERIFY(runCommand(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.server, QStringLiteral("wg"), QStringLiteral("set"),
                lab.serverWg, QStringLiteral("peer"), lab.clientPublic, QStringLiteral("remove")})
                    .ok());
        QElapsedTimer dead;
        dead.start();
        // Leaves the loop at the first verdict that is not alive, or after 40 seconds. The two
        // comparisons that follow tell a dead tunnel from a loop that just ran out of time.
        while (dead.elapsed() < 40000 && sample() == vesk::TunnelLivenessWatch::Verdict::Alive) { }
        QCOMPARE(watch.verdict(), vesk::TunnelLivenessWatch::Verdict::Dead);
        QCOMPARE(watch.reason(), vesk::TunnelLivenessWatch::Reason::Unanswered);
        qInfo().noquote() << "traffic" << QTest::currentDataTag() << ": found dead" << dead.elapsed()
                          << "ms after the server dropped its peer";
    }

    // With the table held after the tunnel died, the backend's API (and with
    // LAN access the local networks) still answer; nothing else gets out.
    void heldKillSwitchLetsOutTheAllowList_data()
    {
        QTest::addColumn<bool>("lan");
        QTest::newRow("without LAN access") << false;
        QTest::newRow("with LAN access") << true;
    }

    void heldKillSwitchLetsOutTheAllowList()
    {
        QFETCH(bool, lan);
        Lab lab;
        QVERIFY(lab.setUp());
        const QString before = lab.snapshot();
        // Port 8443 goes on the allow list and 8444 on the same address does not, so the test can
        // tell a rule for one port from one for the whole address. The server closes each
        // connection as soon as it is accepted, which is enough for connects().
        QProcess api; // the "backend" on the internet side, on two ports
        api.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), lab.server, QStringLiteral("python3"),
                QStringLiteral("-c"),
                QStringLiteral("import socket, select\n"
                               "ls = []\n"
                               "for port in (8443, 8444):\n"
                               "    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                               "    s.bind(('%1', port)); s.listen(16); ls.append(s)\n"
                               "print('listening', flush=True)\n"
                               "while True:\n"
                               "    for s in select.select(ls, [], [], 30)[0]: s.accept()[0].close()\n")
                    .arg(QString::fromLatin1(kInternet))});
        // The script prints only after both ports are listening, so the connections tried next
        // cannot come too early.
        QVERIFY(api.waitForReadyRead(5000));
        QVERIFY(lab.connects(kInternet, 8443) && lab.connects(kInternet, 8444)); // no tunnel yet

        const QString allow
            = lab.writeAllowList("api = " + QByteArray(kInternet) + ":8443\nlan = " + (lan ? "yes" : "no") + '\n');
        const auto install = lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeClientConfig(true), allow});
        QVERIFY2(install.ok(), install.output + lab.tunnelLog());
        QVERIFY(lab.reaches(kInternet));
        // Kills the device process and not the service, which has to notice the loss itself,
        // leave, and hold the kill switch table in place.
        const auto device = lab.wireguardGo();
        QVERIFY(device);
        ::kill(*device, SIGKILL);
        QVERIFY(lab.serviceGone());
        QVERIFY(lab.snapshot().contains(QStringLiteral("veskvpn_killswitch"))); // held

        QVERIFY(lab.connects(kInternet, 8443));
        QVERIFY(!lab.connects(kInternet, 8444));
        QVERIFY(!lab.reaches(kInternet));
        QCOMPARE(lab.reaches("10.77.0.1"), lan);

        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        QVERIFY(lab.connects(kInternet, 8444));
        api.kill();
        api.waitForFinished(3000);
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
        QVERIFY(!QFileInfo::exists(lab.paths().stateDir));
    }

    // A hostile allow list is refused before anything changes, and a running
    // tunnel stays.
    void hostileAllowListChangesNothing()
    {
        Lab lab;
        QVERIFY(lab.setUp());
        QVERIFY(lab.install(true));
        const auto pid = TunnelLock::holder(lab.paths());
        const QString running = lab.snapshot();
        // The configuration itself is good and is for the other server, so if the allow list were
        // not checked first, the switch would show in the process id and in the snapshot.
        const auto refused = lab.zarphvpn(
            {QStringLiteral("/svc-install"), lab.writeConfigB(true), lab.writeAllowList("api = 0.0.0.0/0:443\n")});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.output.contains("InstallAndStartTunnel: allow list refused: line 1: not an address"),
            refused.output.constData());
        QCOMPARE(TunnelLock::holder(lab.paths()), pid);
        QVERIFY(lab.reaches(kInternet));
        QVERIFY2(lab.snapshot() == running, qPrintable(vesk::test::snapshotDifference(running, lab.snapshot())));
        const QString link = lab.work.filePath(QStringLiteral("link.allow"));
        QFile::link(lab.writeAllowList("lan = yes\n"), link);
        QCOMPARE(lab.zarphvpn({QStringLiteral("/svc-install"), lab.writeClientConfig(true), link}).exitCode, 1);
        QCOMPARE(TunnelLock::holder(lab.paths()), pid);
    }

    // The last column is false just where the kill switch is on and the tunnel stopped working
    // without being removed. An orderly stop opens the network again even with the kill switch on.
    void leaks_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("off, up") << false << "up" << true;
        QTest::newRow("off, stopped") << false << "stopped" << true;
        QTest::newRow("off, killed") << false << "killed" << true;
        QTest::newRow("on, up") << true << "up" << true;
        QTest::newRow("on, stopped") << true << "stopped" << true;
        QTest::newRow("on, killed: fails closed") << true << "killed" << false;
        QTest::newRow("off, device died") << false << "device died" << true;
        QTest::newRow("on, device died: fails closed") << true << "device died" << false;
        // A free session ended by the client with the kill switch on: the
        // tunnel stays, the backend drops its peer, nothing gets out.
        QTest::newRow("on, peer removed at the server: stays closed") << true << "peer removed" << false;
    }

    // Whether the "internet" address answers, outside or inside the tunnel.
    void leaks()
    {
        QFETCH(bool, killSwitch);
        QFETCH(QString, state);
        QFETCH(bool, reachable);
        Lab lab;
        QVERIFY(lab.setUp());
        // Shows that the address answers without a tunnel. A failed ping later on can then be put
        // down to the kill switch and not to a lab that never worked.
        QVERIFY(lab.reaches(kInternet)); // directly, before any tunnel
        const QString before = lab.snapshot();
        QVERIFY(lab.install(killSwitch));
        const qint64 received = lab.serverReceived();
        if (state == QLatin1String("stopped")) {
            QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
            QVERIFY(lab.tunnelGone());
        } else if (state == QLatin1String("killed")) {
            // SIGKILL leaves the service no chance to clean up. The interface must still
            // disappear, and the status file it left behind must not pass for a running tunnel.
            const auto pid = TunnelLock::holder(lab.paths());
            QVERIFY(pid);
            ::kill(*pid, SIGKILL);
            QVERIFY(lab.tunnelGone());
            QVERIFY(!TunnelLock::publishedRunning(lab.paths())); // its status stayed, naming a dead process
        } else if (state == QLatin1String("peer removed")) {
            QVERIFY(runCommand(QStringLiteral("ip"),
                {QStringLiteral("netns"), QStringLiteral("exec"), lab.server, QStringLiteral("wg"),
                    QStringLiteral("set"), lab.serverWg, QStringLiteral("peer"), lab.clientPublic,
                    QStringLiteral("remove")})
                        .ok());
        } else if (state == QLatin1String("device died")) {
            const auto device = lab.wireguardGo();
            QVERIFY(device);
            ::kill(*device, SIGKILL);
            QVERIFY(lab.serviceGone()); // it noticed, took down what it could and left
            QVERIFY(lab.tunnelGone());
            const QByteArray log = lab.tunnelLog();
            QVERIFY2(log.contains("RunTunnelService: the tunnel device went away"), log.constData());
            // The service writes this line only if there is a kill switch to keep, so the log has
            // to agree with the row's first column in both directions.
            QCOMPARE(log.contains("keeping the kill switch"), killSwitch);
        }
        QCOMPARE(lab.reaches(kInternet), reachable);
        if (state == QLatin1String("up")) {
            QVERIFY(lab.serverReceived() > received);
            QVERIFY(TunnelLock::publishedRunning(lab.paths()));
        }

        // Removing the service opens the network again and leaves nothing of
        // the tunnel, however it ended.
        QVERIFY(lab.zarphvpn({QStringLiteral("/svc-remove")}).ok());
        // Checked for each row, also for those that had failed closed: the removal must open the
        // network even when no service process is left to do it.
        QVERIFY(lab.reaches(kInternet));
        QVERIFY2(lab.snapshot() == before, qPrintable(vesk::test::snapshotDifference(before, lab.snapshot())));
        QVERIFY(!QFileInfo::exists(lab.paths().stateDir));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTunnelEndToEnd)
#include "tst_tunnel_e2e.moc"
