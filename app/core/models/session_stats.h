#pragma once

#include "core/models/optional_variant.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// One latency sample of the connected server. The empty sample marks the
// start of a sampling run and the not-connected state; a sample whose probe
// failed has no ping either, but is not the empty sample. Samples have no
// equality on purpose: two equal readings are still two samples.
class SessionStats
{
    Q_GADGET
    Q_PROPERTY(QVariant pingMs READ pingMsValue)
    Q_PROPERTY(bool isEmptySample READ isEmptySample)
    Q_PROPERTY(QString pingLabel READ pingLabel)
public:
    // A gadget needs a default; it is the empty sample.
    SessionStats() : m_empty(true) { }
    explicit SessionStats(std::optional<int> pingMs) : m_pingMs(pingMs) { }
    static SessionStats empty()
    {
        SessionStats sample(std::nullopt);
        sample.m_empty = true;
        return sample;
    }

    std::optional<int> pingMs() const { return m_pingMs; }
    QVariant pingMsValue() const { return optionalVariant(m_pingMs); }
    bool isEmptySample() const { return m_empty; }
    // "—" without a ping, else "42 ms".
    QString pingLabel() const { return m_pingMs ? QStringLiteral("%1 ms").arg(*m_pingMs) : QStringLiteral("\u2014"); }

private:
    std::optional<int> m_pingMs;
    bool m_empty = false;
};

// Throughput history for the sparkline. This platform has no byte counters,
// so it only ever holds empty sequences; it is reset at each sampling run.
struct SparklineHistory
{
    QList<double> download;
    QList<double> upload;
    friend bool operator==(const SparklineHistory &, const SparklineHistory &) = default;
};

} // namespace vesk
