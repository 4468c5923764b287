#pragma once

#include "core/models/server.h"
#include "core/models/session_stats.h"
#include "core/providers/provider.h"
#include "core/services/netstats_service.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

extern const Provider<std::shared_ptr<NetstatsService>> netstatsServiceProvider;
// The TCP port latency is measured on (443; tests use a port of their own).
extern const Provider<quint16> pingPortProvider;
// While connected: the empty sample, a first probe, then a probe every two
// seconds; otherwise one empty sample.
extern const StreamProvider<SessionStats> sessionStatsProvider;

// Builds the empty history and resets it at the start of every sampling run.
class SparklineHistoryNotifier : public Notifier<SparklineHistory>
{
public:
    SparklineHistory build(Ref ref) override;
};
extern const NotifierProvider<SparklineHistoryNotifier> sparklineHistoryProvider;

inline constexpr std::chrono::seconds kStatsInterval {2};
inline constexpr std::chrono::seconds kPingTimeout {3};
inline constexpr quint16 kPingPort = 443;

// Milliseconds a TCP connection to the server (its public IP, else its host
// name), then to the backend's host, took to open; none when neither opened.
QCoro::Task<std::optional<int>> _probePing(
    std::optional<Server> server, quint16 port = kPingPort, std::chrono::milliseconds timeout = kPingTimeout);
// The candidates in the order they are tried, without duplicates.
QStringList _pingCandidates(const std::optional<Server> &server);
QString _pingFallbackHost();

} // namespace vesk
