#include "stats_providers.h"

#include "core/config/app_config.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroSignal>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>

namespace vesk {

using Millis = std::chrono::milliseconds;

namespace {

// Where one sampling run delivers, and whether it has ended.
struct Run
{
    StreamSink<SessionStats> sink;
    std::shared_ptr<bool> ended;
    bool live() const { return !*ended && sink.current(); }
};

// One sampling run; stops when its cell is computed again, marked out of
// date, or goes away.
QCoro::Task<> _pollStats(std::shared_ptr<NetstatsService> service, std::optional<Server> server,
    std::shared_ptr<Clock> clock, quint16 port, Run run)
{
    // 1. The baseline reading.
    co_await service->getReading();
    if (!run.live())
        co_return;
    // 2–3.
    run.sink.add(SessionStats::empty());
    std::optional<int> ping = co_await _probePing(server, port);
    if (!run.live())
        co_return;
    run.sink.add(SessionStats(ping));

    // 4. One tick at a time, counted from the sample before: probes never
    // overlap, and a slow probe delays the next tick.
    while (true) {
        co_await clock->sleep(kStatsInterval);
        if (!run.live())
            co_return;
        co_await service->getReading();
        ping = co_await _probePing(server, port);
        // 5. A run cancelled during the probe delivers nothing more.
        if (!run.live())
            co_return;
        run.sink.add(SessionStats(ping));
    }
}

// Waits until the connection opens, fails, or the time is up; true when open.
QCoro::Task<bool> opened(QTcpSocket &socket, Millis timeout)
{
    QDeadlineTimer deadline(timeout);
    while (socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged,
            std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        if (!changed)
            break;
    }
    co_return socket.state() == QAbstractSocket::ConnectedState;
}

QCoro::Task<std::optional<int>> connectTime(QString host, quint16 port, Millis timeout)
{
    QTcpSocket socket;
    QElapsedTimer elapsed;
    elapsed.start();
    socket.connectToHost(host, port);
    const bool open = co_await opened(socket, timeout);
    const qint64 took = elapsed.elapsed();
    // Nothing is sent: the connection only measures.
    socket.abort();
    if (!open)
        co_return std::nullopt;
    co_return static_cast<int>(took);
}

} // namespace

const Provider<std::shared_ptr<NetstatsService>> netstatsServiceProvider {
    QStringLiteral("netstatsServiceProvider"), [](Ref) { return std::make_shared<NetstatsService>(); }};

const Provider<quint16> pingPortProvider {QStringLiteral("pingPortProvider"), [](Ref) { return kPingPort; }};

const StreamProvider<SessionStats> sessionStatsProvider {
    QStringLiteral("sessionStatsProvider"), [](Ref ref, StreamSink<SessionStats> sink) {
        // 1. Computed again, and the previous run ends, on every state change.
        if (ref.watch(connectionStateProvider) != VpnConnectionState::connected) {
            sink.add(SessionStats::empty());
            return;
        }
        const auto server = ref.notifier(connectionStateProvider).connectedServer();
        // Ends the run when the state moves on, even when nobody reads the
        // cell again (it is then only marked out of date, not recomputed).
        auto ended = std::make_shared<bool>(false);
        ref.onDispose([ended] { *ended = true; });
        spawn(QStringLiteral("sessionStatsProvider: sampling"),
            _pollStats(ref.read(netstatsServiceProvider), server, ref.read(clockProvider), ref.read(pingPortProvider),
                Run {sink, ended}));
    }};

SparklineHistory SparklineHistoryNotifier::build(Ref ref)
{
    ref.listen(sessionStatsProvider, [this](const AsyncValue<SessionStats> *, const AsyncValue<SessionStats> &next) {
        if (next.hasData() && next.value()->isEmptySample())
            setState(SparklineHistory());
    });
    return SparklineHistory();
}

const NotifierProvider<SparklineHistoryNotifier> sparklineHistoryProvider {QStringLiteral("sparklineHistoryProvider")};

QStringList _pingCandidates(const std::optional<Server> &server)
{
    QStringList candidates;
    if (server) {
        const bool hasPublicIp = server->public_ip && !server->public_ip->isEmpty();
        candidates.append(hasPublicIp ? *server->public_ip : server->hostname);
    }
    const QString fallback = _pingFallbackHost();
    if (!candidates.contains(fallback))
        candidates.append(fallback);
    return candidates;
}

QCoro::Task<std::optional<int>> _probePing(std::optional<Server> server, quint16 port, Millis timeout)
{
    for (const QString &candidate : _pingCandidates(server)) {
        if (candidate.isEmpty())
            continue;
        const std::optional<int> took = co_await connectTime(candidate, port, timeout);
        if (took)
            co_return took;
    }
    co_return std::nullopt;
}

QString _pingFallbackHost()
{
    const QString api = AppConfig::apiBaseUrl();
    const QUrl url(api, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty())
        return url.host();
    return api;
}

} // namespace vesk
