// The measuring half of bench/connect, run by that script inside the client
// network namespace it makes (the backend there on loopback, the WireGuard
// server and an "internet" address in the server namespace).
//
//   bench_connect connect --backend URL --server-id N --probe IP:PORT --zarphvpn PATH
//                         --elevate PATH --wg-quick-conf PATH --runs N --work DIR
//       connect(server) → connected with the real connection notifier, the
//       host's tunnel channel, installer, remover and service, split into
//       its parts; then connected → first packet; beside wg-quick up of the
//       same configuration.
//   bench_connect idle --zarphvpn PATH --backend URL --server-id N --seconds N --work DIR
//       CPU time of the real client, connected (auto-connect at start), its
//       window closed, driven through its automation socket.

#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/api_client.h"
#include "core/services/desktop_tunnel_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/ip_service.h"
#include "core/services/preference_store.h"
#include "core/services/secure_store.h"
#include "core/services/tunnel_client.h"
#include "core/services/tunnel_service.h"
#include "core/services/vpn_service.h"
#include "method_channel.h"
#include "tunnel_channel.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

using namespace vesk;

namespace {

// Buffered, so both modes flush it before they return. Errors go to stderr through streams of
// their own.
QTextStream out(stdout);

// One clock for the whole process, started by the first call. Times taken in different classes can
// therefore be subtracted from each other.
QElapsedTimer &clock()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer;
}

// Keeps the fraction: 1250000 ns is 1.25 ms.
double nowMs()
{
    return double(clock().nsecsElapsed()) / 1e6;
}

// Throws instead of exiting, so that destructors and scope guards run on the way to main(), which
// prints the text and returns 1.
[[noreturn]] void fail(const QString &why)
{
    throw std::runtime_error(why.toStdString());
}

// Runs the event loop until the coroutine ends; rethrows its failure.
template<class T>
T finish(QCoro::Task<T> task, int timeoutMs = 60000)
{
    bool done = false;
    std::exception_ptr error;
    // An optional, so T needs no default constructor. It cannot hold void, so bool takes its place
    // there.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto run = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            // Kept and thrown again from finish() itself. The task that run() returns is not
            // looked at, so an exception left inside it would go unnoticed.
            error = std::current_exception();
        }
        done = true;
    };
    // Runs up to the first suspension. A task that never suspends is done here already, and the
    // loop below is skipped.
    run();
    const QDeadlineTimer deadline(timeoutMs);
    // The coroutine goes on from inside processEvents(), on this same thread, so finish() must
    // keep the loop turning until `done` is set.
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    if (!done)
        fail(QStringLiteral("a step did not finish within %1 s").arg(timeoutMs / 1000));
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Keeps the event loop running for a fixed time, for work that was started without anything to
// wait for.
void pump(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// An even count gives the mean of the middle two: 3, 4, 6, 9 becomes 5. No values give -1, which
// figure() prints as a dash.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Records when each channel call left the app and when its answer came back.
class TimingMessenger : public channel::BinaryMessenger
{
public:
    // One answered call, with both times in nowMs() milliseconds.
    struct Call
    {
        QString method;
        double sent = 0;
        double answered = 0;
    };

    // Keeps a reference, so the inner messenger must outlive this one.
    explicit TimingMessenger(channel::BinaryMessenger &inner) : m_inner(inner) { }

    void setHandler(const QString &name, Handler handler) override { m_inner.setHandler(name, std::move(handler)); }
    void send(const QString &name, const QByteArray &message, Reply reply) override
    {
        // Decoded for the method's name alone; the message is passed on unchanged. A message that
        // cannot be decoded is recorded as "?".
        const auto call = channel::decodeCall(message);
        const QString method = call ? call->method : QStringLiteral("?");
        const double sent = nowMs();
        // The time is noted before the reply is handed on, so what the app does with the answer is
        // not counted as part of the call. The callback holds `this`, so the messenger must still
        // exist when the answer comes.
        m_inner.send(name, message, [this, method, sent, reply](const QByteArray &answer) {
            calls.push_back({method, sent, nowMs()});
            reply(answer);
        });
    }

    // Gives the first call of that name and fails the bench if there is none. The reference points
    // into `calls` and holds until that vector is changed.
    const Call &only(const QString &method) const
    {
        const auto it = std::find_if(calls.begin(), calls.end(), [&](const Call &c) { return c.method == method; });
        if (it == calls.end())
            fail(QStringLiteral("no %1 call was made").arg(method));
        return *it;
    }

    // In the order of the answers, not of the sending. A call that has no answer yet is not in
    // here. connectOnce() empties it before each connect.
    std::vector<Call> calls;

private:
    channel::BinaryMessenger &m_inner;
};

// Milliseconds until a TCP connection to `to` is accepted: the first packet
// through the tunnel and its answer. A try whose packet went nowhere is
// given up after 200 ms and made again; -1 after 5 s.
double firstPacketMs(const sockaddr_in &to)
{
    const double start = nowMs();
    while (nowMs() - start < 5000) {
        // A new socket for every try. On a single one, the kernel would send a lost SYN again only
        // after about a second, far too coarse for this figure.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        bool connected = false;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            // poll() also reports the socket as ready when the connect has failed, so SO_ERROR
            // decides: 0 is a connection, a refusal leaves ECONNREFUSED there and leads to another
            // try.
            pollfd watch {fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            connected = ::poll(&watch, 1, 200) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                && error == 0;
        }
        ::close(fd);
        if (connected)
            return nowMs() - start;
        // Half a millisecond of rest, since a try can fail at once, for example without a route,
        // and the loop would then spin.
        QThread::usleep(500);
    }
    return -1;
}

// The elevated runs of one connect, as the stand-in for pkexec saw them.
std::map<QString, double> elevatedRuns(const QString &log)
{
    // Each line is a name and a duration in thousandths of a millisecond: "/svc-install 84250"
    // becomes 84.25. A later line of the same name replaces the earlier one. Lines of another
    // shape are passed over, and an unreadable log gives an empty map.
    std::map<QString, double> runs;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2)
                runs[QString::fromLatin1(parts[0])] = parts[1].toDouble() / 1000;
        }
    }
    return runs;
}

// The tunnel process's own bring-up, from its log: the newest "is up after".
double serviceBringUp()
{
    QFile log(qEnvironmentVariable("VESKVPN_RUN_DIR") + QStringLiteral("/tunnel.log"));
    if (!log.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression up(QStringLiteral("is up after (\\d+) ms"));
    // Each match overwrites the one before, as the log may hold several bring-ups. With no match,
    // or no log, the result is -1.
    double last = -1;
    auto matches = up.globalMatch(QString::fromUtf8(log.readAll()));
    while (matches.hasNext())
        last = matches.next().captured(1).toDouble();
    return last;
}

// The parts of one connect in milliseconds. around, stopCall, backendAndApp and startCall follow
// one another without gaps and add up to total. The remover's run lies inside stopCall, the
// installer and the bring-up inside startCall, and firstPacket comes after total.
struct ConnectSample
{
    double total, backendAndApp, stopCall, remover, startCall, installer, bringUp, around, firstPacket;
};

// One kill switch setting, with one entry per run in each column. The report takes the median of
// each column by itself, so the printed parts need not add up exactly to the printed total.
struct Row
{
    std::vector<double> total, backend, save, rewriting, channel, remover, installer, bringUp, around, firstPacket,
        withoutBackend;
    std::vector<double> wgQuickUp, wgQuickFirstPacket;
};

// Sets up the app's providers without a user interface and connects through them. Channel calls
// pass from the tunnel client through m_timing to the host channel registered on m_registry, which
// gives the times to split a connect by. row() does the runs for one kill switch setting, first
// with the app and then with wg-quick.
class ConnectBench
{
public:
    explicit ConnectBench(const QCommandLineParser &args)
        : m_args(args),
          m_work(args.value(QStringLiteral("work"))),
          m_elevateLog(m_work + QStringLiteral("/elevated.log")),
          m_prefs(std::make_shared<PreferenceStore>(m_work + QStringLiteral("/prefs.conf"))),
          m_timing(m_registry)
    {
        // value(1) is empty when there is no colon, so the port can be read before the number of
        // parts is checked. An IPv6 address splits into more than two parts and is refused below.
        const QStringList probe = args.value(QStringLiteral("probe")).split(u':');
        m_probe.sin_family = AF_INET;
        m_probe.sin_port = htons(probe.value(1).toUShort());
        if (probe.size() != 2 || ::inet_pton(AF_INET, probe[0].toLatin1().constData(), &m_probe.sin_addr) != 1)
            fail(QStringLiteral("--probe takes IPv4:port"));
        // Put into this process's environment, from which the programs it starts inherit it.
        // elevatedRuns() reads the same file afterwards.
        qputenv("BENCH_ELEVATE_LOG", QFile::encodeName(m_elevateLog));

        // The host's side as the desktop process serves it, but the elevated
        // command goes through the timing stand-in.
        host::TunnelChannel::Options options;
        options.elevation.executable = args.value(QStringLiteral("zarphvpn"));
        options.elevation.pkexec = args.value(QStringLiteral("elevate"));
        options.elevation.directWhenRoot = false;
        options.configDirectory = m_work + QStringLiteral("/runtime/veskvpn");
        m_channel = std::make_unique<host::TunnelChannel>(options);
        // Registered before the container exists, so that the host's side is there to answer the
        // first channel call a provider makes.
        m_channel->registerOn(m_registry);

        // These providers get the bench's own backend address, preference file, timed channel and
        // IP lookup. The others stay as the app defines them.
        std::vector<Override> overrides {
            apiClientProvider.overrideWithValue(std::make_shared<ApiClient>(
                ApiClientOptions {args.value(QStringLiteral("backend"))}, SecureStore::memoryOnly())),
            preferenceStoreProvider.overrideWithValue(m_prefs),
            tunnelServiceProvider.overrideWithValue(std::make_shared<TunnelService>(
                std::make_shared<DesktopTunnelService>(std::make_shared<TunnelClient>(&m_timing)))),
            // The public IP lookup would run beside the first packet; not here.
            ipServiceProvider.overrideWithValue(std::make_shared<IpService>(IpServiceOptions {})),
        };
        m_container = std::make_unique<ProviderContainer>(std::move(overrides));
        // Waited for here, so that finding out the auth state does not fall into the first timed
        // connect.
        finish(m_container->future(authStateProvider));
        const qint64 serverId = args.value(QStringLiteral("server-id")).toLongLong();
        // Looked up once and before any timing, so that a wrong id ends the bench at the start.
        for (const Server &server : finish(m_container->future(serversProvider)))
            if (server.id == serverId)
                m_server = server;
        if (!m_server)
            fail(QStringLiteral("the backend lists no server %1").arg(serverId));
    }

    Row row(bool killSwitch, int runs)
    {
        // Waited for before the first connect, so that every run of this row has the same setting.
        finish(m_container->notifier(settingsProvider).setKillSwitch(killSwitch));
        Row row;
        for (int i = 0; i < runs; ++i) {
            const ConnectSample s = connectOnce();
            // Read while still connected: it is the input for timing the rewriting and the save
            // again, each alone.
            const QString config = m_container->read(currentConfigProvider).value_or(QString());
            const double rewriting = rewritingMs(config, killSwitch);
            const double save = sessionSaveMs(config);
            // These two steps happen between the channel calls and cannot be seen from there, so
            // their separately measured times are taken off: 42.0 less 0.05 and 1.95 leaves 40.0
            // for the backend.
            const double backend = s.backendAndApp - rewriting - save;
            row.total.push_back(s.total);
            row.backend.push_back(backend);
            row.save.push_back(save);
            row.rewriting.push_back(rewriting);
            // What is left of both calls without their elevated runs; installer and bring-up
            // together are the whole install run. With calls of 30 and 95 and runs of 24 and 84,
            // that is 6 + 11 = 17.
            row.channel.push_back(s.stopCall - s.remover + s.startCall - (s.installer + s.bringUp));
            row.remover.push_back(s.remover);
            row.installer.push_back(s.installer);
            row.bringUp.push_back(s.bringUp);
            row.around.push_back(s.around);
            row.firstPacket.push_back(s.firstPacket);
            // Worked out for each run, so its median is not simply the difference of two printed
            // medians.
            row.withoutBackend.push_back(s.total - backend);
            // Each run has to start disconnected, and the tunnel must be down before wg-quick
            // brings up its own.
            finish(m_container->notifier(connectionStateProvider).disconnect());
            pump(100); // the free session's release goes out
        }
        // A loop of its own after the app's runs, so the two tunnels are not up together.
        for (int i = 0; i < runs; ++i) {
            const auto [up, first] = wgQuickOnce(killSwitch);
            row.wgQuickUp.push_back(up);
            row.wgQuickFirstPacket.push_back(first);
        }
        return row;
    }

private:
    ConnectSample connectOnce()
    {
        // Both records are emptied first. Otherwise only() would find the calls of the run before,
        // and an elevated run that did not happen would show an old time.
        m_timing.calls.clear();
        QFile::remove(m_elevateLog);
        auto &connection = m_container->notifier(connectionStateProvider);
        const double t0 = nowMs();
        finish(connection.connect(*m_server));
        const double connected = nowMs();
        // A connect that fails can return normally, so success is read from the state and the
        // reason from the error provider.
        if (m_container->read(connectionStateProvider) != VpnConnectionState::connected)
            fail(QStringLiteral("the connect failed: ")
                + m_container->read(connectionErrorProvider).value_or(QStringLiteral("(no text)")));
        // Probed at once, before any log is read, since time spent on files here would hide part
        // of the wait for the tunnel.
        const double firstPacket = firstPacketMs(m_probe);

        const auto &stop = m_timing.only(QStringLiteral("stopTunnel"));
        const auto &start = m_timing.only(QStringLiteral("startTunnel"));
        const auto runs = elevatedRuns(m_elevateLog);
        const double bringUp = serviceBringUp();
        ConnectSample s {};
        s.total = connected - t0;
        // From the answer to stopTunnel until startTunnel is sent. This still holds the rewriting
        // and the save, which row() takes off.
        s.backendAndApp = start.sent - stop.answered;
        s.stopCall = stop.answered - stop.sent;
        // -1 when the log shows no such run.
        s.remover = runs.count(QStringLiteral("/svc-remove")) ? runs.at(QStringLiteral("/svc-remove")) : -1;
        s.startCall = start.answered - start.sent;
        const double install
            = runs.count(QStringLiteral("/svc-install")) ? runs.at(QStringLiteral("/svc-install")) : -1;
        s.bringUp = bringUp;
        // The install run lasts until the service is up, so the service's own figure is taken off:
        // 84 less 61 leaves 23 for the installer.
        s.installer = install - bringUp;
        // The notifier's share: from the start to the first channel call, and from the last answer
        // to the end of the connect.
        s.around = (stop.sent - t0) + (connected - start.answered);
        s.firstPacket = firstPacket;
        return s;
    }

    // The rewriting alone, on the configuration the backend gave.
    static double rewritingMs(const QString &config, bool killSwitch)
    {
        // One rewriting is too short to time well, so a thousand are timed together and divided.
        constexpr int kTimes = 1000;
        const double start = nowMs();
        for (int i = 0; i < kTimes; ++i)
            TunnelService::rewriteConfig(config, QString(), killSwitch);
        return (nowMs() - start) / kTimes;
    }

    // The free session's save (free_session_v1) alone, as the connect does it.
    double sessionSaveMs(const QString &config)
    {
        // Uses the same preference store as the app's providers, so the write goes to the same
        // file as during the connect.
        FreeSessionCacheService cache(m_prefs);
        const auto stored = cache.read();
        // With no stored session there was nothing to save, and the step counts as 0. The read
        // lies outside the timed part.
        if (!stored)
            return 0;
        const double start = nowMs();
        // Writes back the values just read, so the stored session keeps its token, start time and
        // limit.
        cache.write(stored->cap_minutes, config, stored->server, stored->session_token, stored->started_at);
        return nowMs() - start;
    }

    // Returns the time of wg-quick up and that of the first packet after it. The grant, the file
    // and the taking down are not timed.
    std::pair<double, double> wgQuickOnce(bool killSwitch)
    {
        auto vpn = m_container->read(vpnServiceProvider);
        const FreeConnectResult grant = finish(vpn->connectFree(
            QStringLiteral("bench-wg-quick"), QStringLiteral("wg-quick"), QStringLiteral("linux"), m_server->id));
        // The same rewriting with the same kill switch as in the app, so that both bring up the
        // same kind of configuration.
        QString config = TunnelService::rewriteConfig(grant.config, QString(), killSwitch);
        // wg-quick hands DNS to resolvconf; without it, it fails on a DNS line.
        if (QStandardPaths::findExecutable(QStringLiteral("resolvconf")).isEmpty())
            config.remove(QRegularExpression(QStringLiteral("^DNS\\s*=[^\\n]*\\n"),
                QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption));
        const QString path = m_args.value(QStringLiteral("wg-quick-conf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail(QStringLiteral("cannot write ") + path);
        // Narrowed to the owner while the file is still empty, since the configuration written
        // next holds a private key.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(config.toUtf8());
        // Closing writes out what is buffered; wg-quick reads the file from another process.
        file.close();

        const double start = nowMs();
        const bool up = wgQuick(QStringLiteral("up"), path);
        const double upMs = nowMs() - start;
        const double first = up ? firstPacketMs(m_probe) : -1;
        // Run after a failed "up" as well, to remove what it may have left. The session is given
        // back too before fail() throws, because nothing after that would run.
        wgQuick(QStringLiteral("down"), path);
        finish(vpn->freeDisconnect(grant.session_token));
        if (!up)
            fail(QStringLiteral("wg-quick up failed"));
        return {upMs, first};
    }

    static bool wgQuick(const QString &verb, const QString &path)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // wg-quick starts the program named here when the kernel cannot make the interface itself.
        env.insert(QStringLiteral("WG_QUICK_USERSPACE_IMPLEMENTATION"), QStringLiteral("wireguard-go"));
        env.insert(QStringLiteral("WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("wg-quick"), {verb, path});
        // The exit code means something only after a normal exit, so a timeout or a failed start,
        // and then a crash, are ruled out first.
        const bool ok
            = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok)
            QTextStream(stderr) << "wg-quick " << verb << ": " << process.readAll();
        return ok;
    }

    // A reference: the parser in main() must outlive the bench.
    const QCommandLineParser &m_args;
    QString m_work;
    QString m_elevateLog;
    std::shared_ptr<PreferenceStore> m_prefs;
    // The order of these members matters. m_timing refers to m_registry, and the container's
    // tunnel client points to m_timing, so the container has to be destroyed before both, as it is
    // with this order.
    channel::ChannelRegistry m_registry;
    TimingMessenger m_timing;
    std::unique_ptr<host::TunnelChannel> m_channel;
    std::unique_ptr<ProviderContainer> m_container;
    // The constructor throws if it finds no server, so the other methods use it without a check.
    std::optional<Server> m_server;
    sockaddr_in m_probe {};
};

// Negative means not measured and gives a dash. Below 1 ms there are three decimals, otherwise
// one: 0.042 stays 0.042 and 12.34 becomes 12.3.
QString figure(double ms)
{
    return ms < 0 ? QStringLiteral("–") : ms < 1 ? QString::number(ms, 'f', 3) : QString::number(ms, 'f', 1);
}

void line(const QString &label, const std::vector<double> &shipped, const std::vector<double> &killSwitch,
    const QString &goal = {})
{
    const double a = median(shipped), b = median(killSwitch);
    QString verdict;
    // The goal is compared as text, so just this exact wording gets a verdict. The slower of the
    // two settings decides: 120 and 151 is a miss.
    if (goal == QLatin1String("< 150 ms"))
        verdict = std::max(a, b) < 150 ? QStringLiteral("  met") : QStringLiteral("  MISSED");
    // Negative widths align to the left and positive ones to the right, which keeps the columns
    // under the heading in connectMode().
    out << QStringLiteral("  %1 %2 %3   %4%5\n")
               .arg(label, -50)
               .arg(figure(a), 9)
               .arg(figure(b), 9)
               .arg(goal, -9)
               .arg(verdict);
}

int connectMode(const QCommandLineParser &args)
{
    ConnectBench bench(args);
    const int runs = args.value(QStringLiteral("runs")).toInt();
    // Everything is measured before anything is printed. Both rows use the same bench, and so the
    // same container and preferences.
    const Row shipped = bench.row(false, runs);
    const Row killSwitch = bench.row(true, runs);

    out << QStringLiteral("Medians of %1 runs (ms), %2 cores, backend on loopback, wireguard-go on both sides\n")
               .arg(runs)
               .arg(QThread::idealThreadCount());
    out << QStringLiteral("  %1 %2 %3   %4\n")
               .arg(QString(), -50)
               .arg(QStringLiteral("shipped"), 9)
               .arg(QStringLiteral("kill sw."), 9)
               .arg(QStringLiteral("goal"));
    out << "connect(server) → connected\n";
    line(QStringLiteral("backend answer (derived)"), shipped.backend, killSwitch.backend);
    line(QStringLiteral("saving the free session"), shipped.save, killSwitch.save, QStringLiteral("< 150 ms"));
    line(QStringLiteral("rewriting"), shipped.rewriting, killSwitch.rewriting, QStringLiteral("< 150 ms"));
    line(QStringLiteral("channel (both calls, without the elevated runs)"), shipped.channel, killSwitch.channel,
        QStringLiteral("< 150 ms"));
    line(QStringLiteral("remover (/svc-remove)"), shipped.remover, killSwitch.remover, QStringLiteral("< 150 ms"));
    line(QStringLiteral("installer (/svc-install, without the service)"), shipped.installer, killSwitch.installer,
        QStringLiteral("< 150 ms"));
    line(QStringLiteral("service bring-up (in the tunnel process, to READY)"), shipped.bringUp, killSwitch.bringUp,
        QStringLiteral("< 150 ms"));
    line(QStringLiteral("notifier before and after the calls"), shipped.around, killSwitch.around,
        QStringLiteral("< 150 ms"));
    // Shown without a goal, because it contains the backend's answer.
    line(QStringLiteral("total"), shipped.total, killSwitch.total);
    out << "  (backend answer = the time between the two channel calls less the rewriting and the save;\n"
           "   the channel's figure includes starting the timing stand-in for pkexec)\n";
    line(QStringLiteral("total without the backend's answer"), shipped.withoutBackend, killSwitch.withoutBackend,
        QStringLiteral("< 150 ms"));
    line(QStringLiteral("connected → first packet through the tunnel"), shipped.firstPacket, killSwitch.firstPacket,
        QStringLiteral("< 150 ms"));
    out << "wg-quick up of the same configuration (WG_QUICK_USERSPACE_IMPLEMENTATION=wireguard-go"
        << (QStandardPaths::findExecutable(QStringLiteral("resolvconf")).isEmpty()
                   ? ", without its DNS line: no resolvconf here)\n"
                   : ")\n");
    line(QStringLiteral("wg-quick up"), shipped.wgQuickUp, killSwitch.wgQuickUp);
    line(QStringLiteral("wg-quick up → first packet through the tunnel"), shipped.wgQuickFirstPacket,
        killSwitch.wgQuickFirstPacket);
    // A missed goal is printed but does not change the exit code; a step that fails throws and
    // ends in main() with 1.
    out.flush();
    return 0;
}

// ----- idle CPU of the real client -----

class Automation
{
public:
    // The socket's path comes into being some time after the client has started, so a failed
    // connect is tried again every 50 ms, for up to 30 s.
    bool open(const QString &path, QProcess &client)
    {
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && client.state() == QProcess::Running) {
            m_socket.connectToServer(path);
            if (m_socket.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // One line out, one line back. It waits on the socket itself and needs no event loop. With no
    // answer within 20 s the result is empty, which matches no state.
    QString ask(const QString &command)
    {
        m_socket.write(command.toUtf8() + '\n');
        m_socket.flush();
        const QDeadlineTimer deadline(20000);
        while (!m_socket.canReadLine() && !deadline.hasExpired())
            m_socket.waitForReadyRead(100);
        return QString::fromUtf8(m_socket.readLine()).trimmed();
    }

    // Asks afresh every 50 ms. The limit is looked at between questions, so a slow answer can take
    // it past `ms`.
    bool waitForState(const QString &state, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (ask(QStringLiteral("state")) == state)
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private:
    QLocalSocket m_socket;
};

// Running totals since the process or thread started. idleMode() takes two of these and works with
// the difference.
struct Usage
{
    double cpuMs = 0;
    // Context switches per thread name: each one a wake-up.
    std::map<QString, qint64> switches;
    // Sums the threads still alive at the snapshot; one that has ended takes its count with it.
    qint64 allSwitches() const
    {
        qint64 sum = 0;
        for (const auto &[name, count] : switches)
            sum += count;
        return sum;
    }
};

// CPU time (user + system, all threads) and the wake-ups of each thread.
Usage usage(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        fail(QStringLiteral("the client is gone"));
    // Fields after the command name, which ends with the last ')'.
    const QByteArray text = stat.readAll();
    // The command name may itself hold spaces or brackets, so counting starts behind the last one.
    // Index 0 is then field 3 of the file, the state, and indexes 11 and 12 are fields 14 and 15,
    // the user and system time.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    Usage usage;
    // Both are in clock ticks: at 100 ticks a second, 30 ticks are 300 ms.
    usage.cpuMs
        = double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
    QDirIterator tasks(QStringLiteral("/proc/%1/task").arg(pid), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile status(tasks.next() + QStringLiteral("/status"));
        // A thread can end between the listing and this open, and is then left out.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        QString name;
        // The file has two such lines, for voluntary and nonvoluntary switches, and the test below
        // matches both, so this is their sum.
        qint64 switches = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.contains("ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // Added and not assigned, since several threads can carry the same name.
        usage.switches[name] += switches;
    }
    return usage;
}

// Starts the real client in a home of its own, waits until it is connected, closes the window and
// compares two usage snapshots. After that it disconnects and quits through the tray commands.
int idleMode(const QCommandLineParser &args)
{
    const QString work = args.value(QStringLiteral("work"));
    const int seconds = args.value(QStringLiteral("seconds")).toInt();
    for (const char *folder : {"home/config", "home/data", "runtime"})
        QDir().mkpath(work + u'/' + QString::fromLatin1(folder));
    QFile::setPermissions(
        work + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // In the runtime folder, which is 0700: the client refuses a socket elsewhere.
    const QString socket = work + QStringLiteral("/runtime/automation.sock");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A platform chosen by the caller is kept; otherwise no display is needed.
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Home, settings, data and runtime folder all point below the work folder, so the client
    // neither reads nor changes those of the user who runs the bench.
    env.insert(QStringLiteral("HOME"), work + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), work + QStringLiteral("/home/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), work + QStringLiteral("/home/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work + QStringLiteral("/runtime"));
    // Not the address of a real bus, so the client cannot reach the session bus of the user.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    env.insert(QStringLiteral("VESKVPN_AUTOMATION_SOCKET"), socket);
    env.insert(QStringLiteral("VESKVPN_API_BASE_URL"), args.value(QStringLiteral("backend")));
    // Nobody answers on these: the lookups fail at once and leave nothing.
    env.insert(QStringLiteral("VESKVPN_PUBLIC_IP_SERVICES"),
        QStringLiteral("http://127.0.0.1:9 http://127.0.0.1:9 http://127.0.0.1:9 http://127.0.0.1:9"));

    // A returning user, signed out, with auto-connect on: the client connects
    // at start. (The tray's Connect needs the recommended server, which the
    // backend names to accounts only.)
    PreferenceStore prefs(work + QStringLiteral("/home/config/veskvpn/veskvpn.conf"));
    // Written before the client starts, because it decides at its start whether to connect. The
    // file lies below the XDG_CONFIG_HOME set above.
    prefs.setBool(QStringLiteral("seen_onboarding"), true);
    prefs.setBool(QString::fromLatin1(SettingsNotifier::kAutoConnect), true);
    prefs.setInt(
        QString::fromLatin1(SettingsNotifier::kLastServerId), args.value(QStringLiteral("server-id")).toLongLong());

    QProcess client;
    client.setProcessEnvironment(env);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.setStandardOutputFile(work + QStringLiteral("/client.log"));
    client.start(args.value(QStringLiteral("zarphvpn")), {});
    // Covers every way out, also the exceptions from fail(), so that no client is left running.
    // After an orderly Quit it finds the process ended and does nothing.
    const auto stop = qScopeGuard([&client] {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
    });
    Automation automation;
    if (!client.waitForStarted(10000) || !automation.open(socket, client))
        fail(QStringLiteral("the client never opened its automation socket"));

    if (!automation.waitForState(QStringLiteral("VpnConnectionState.connected"), 60000))
        fail(QStringLiteral("the client did not connect: ") + automation.ask(QStringLiteral("state")));
    automation.ask(QStringLiteral("window close"));
    // Not checked here but printed in the report, so that a window that stayed open can be seen
    // beside the figures.
    const QString visible = automation.ask(QStringLiteral("window visible"));
    QThread::sleep(3); // what a connect starts (lookups, the first samples) settles

    // Nothing is asked of the client between the two snapshots, since each question would wake it
    // and be counted. The question about its state therefore comes after the second one.
    const Usage before = usage(client.processId());
    QThread::sleep(seconds);
    const Usage after = usage(client.processId());
    const bool stillConnected
        = automation.ask(QStringLiteral("state")) == QLatin1String("VpnConnectionState.connected");

    automation.ask(QStringLiteral("tray Disconnect"));
    const bool disconnected = automation.waitForState(QStringLiteral("VpnConnectionState.disconnected"), 30000);
    automation.ask(QStringLiteral("tray Quit"));
    // Quit counts as ok when the process ends within 20 s with exit code 0.
    const bool quit = client.waitForFinished(20000) && client.exitCode() == 0;

    const double cpuMs = after.cpuMs - before.cpuMs;
    QStringList busiest;
    for (const auto &[name, count] : after.switches) {
        // A thread that was not in the first snapshot counts from 0. From 100 to 130 switches in
        // 60 s is 0.5 a second.
        const double perSecond = double(count - (before.switches.count(name) ? before.switches.at(name) : 0)) / seconds;
        // Quieter threads are left off the list but still count in the total.
        if (perSecond >= 0.5)
            busiest << QStringLiteral("%1 %2/s").arg(name).arg(perSecond, 0, 'f', 1);
    }
    out << QStringLiteral("Idle client (zarphvpn, %1, auto-connected, window closed: visible=%2)\n")
               .arg(env.value(QStringLiteral("QT_QPA_PLATFORM")), visible);
    // 30 ms of CPU time in 60 s is 0.05 % of a core; the limit of 0.1 % would be 60 ms there.
    const double share = 100.0 * cpuMs / (seconds * 1000.0);
    const double wakeUps = double(after.allSwitches() - before.allSwitches()) / seconds;
    // "≈ 0": under a thousandth of a core, and about a wake-up a second at most.
    const bool met = share < 0.1 && wakeUps <= 1.0;
    out << QStringLiteral("  CPU time over %1 s: %2 ms (%3 % of one core), %4 wake-ups/s   goal ≈ 0   %5\n")
               .arg(seconds)
               .arg(cpuMs, 0, 'f', 0)
               .arg(share, 0, 'f', 2)
               .arg(wakeUps, 0, 'f', 1)
               .arg(met ? QStringLiteral("met") : QStringLiteral("MISSED"));
    out << QStringLiteral("  wake-ups by thread: %1\n")
               .arg(busiest.isEmpty() ? QStringLiteral("none") : busiest.join(QStringLiteral(", ")));
    out << QStringLiteral("  still connected at the end: %1; Disconnect: %2; Quit: %3\n")
               .arg(stillConnected ? QStringLiteral("yes") : QStringLiteral("NO"),
                   disconnected ? QStringLiteral("ok") : QStringLiteral("FAILED"),
                   quit ? QStringLiteral("ok") : QStringLiteral("FAILED"));
    out.flush();
    // The exit code tells whether the client stayed connected and shut down in order. A missed
    // goal alone still gives 0.
    return stillConnected && disconnected && quit ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The app's diagnostics (a public IP lookup with no services, say) are
    // not figures.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("mode"), QStringLiteral("connect or idle"));
    // One list for both modes. An option that was not given reads as empty text, or as 0 where a
    // number is wanted.
    for (const char *option :
        {"backend", "server-id", "probe", "zarphvpn", "elevate", "wg-quick-conf", "runs", "work", "seconds"})
        args.addOption(QCommandLineOption(QString::fromLatin1(option), QString(), QStringLiteral("value")));
    args.process(app);
    try {
        // Empty when no mode was given, which ends at the usage line with exit code 2.
        const QString mode = args.positionalArguments().value(0);
        if (mode == QLatin1String("connect"))
            return connectMode(args);
        if (mode == QLatin1String("idle"))
            return idleMode(args);
        QTextStream(stderr) << "bench_connect connect|idle [options]; see bench/connect\n";
        return 2;
    } catch (const std::exception &e) {
        QTextStream(stderr) << "bench_connect: " << e.what() << '\n';
        return 1;
    }
}
