#pragma once

#include <QCoro/QCoroTask>

#include <optional>

namespace vesk {

// A reading of the tunnel's byte counters.
struct NetstatsReading
{
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
};

// The tunnel's traffic counters. The tunnel service offers none to the
// desktop process, so there is never a reading; the statistics show
// placeholders for throughput.
class NetstatsService
{
public:
    QCoro::Task<std::optional<NetstatsReading>> getReading() { co_return std::nullopt; }
};

} // namespace vesk
