#pragma once

#include "core/services/clock.h"

#include <QList>

#include <memory>

namespace vesk {

class PreferenceStore;

// When ads were shown, kept for an hour across restarts, for the hourly cap
// and the minimum interval between ads.
class AdFrequencyService
{
public:
    static constexpr auto kTimestampsKey = "ad_impression_timestamps_v1";

    AdFrequencyService(std::shared_ptr<PreferenceStore> store, std::shared_ptr<Clock> clock)
        : m_store(std::move(store)), m_clock(std::move(clock))
    {
    }

    // A limit of 0 or less switches its rule off.
    bool canShowNow(qint64 perHour, qint64 minIntervalSeconds) const;
    void record();

    QList<LocalTimestamp> _loadTimestamps() const;
    void _saveTimestamps(const QList<LocalTimestamp> &timestamps);
    static QList<LocalTimestamp> _recentTimestamps(QList<LocalTimestamp> timestamps, LocalTimestamp now);

private:
    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<Clock> m_clock;
};

} // namespace vesk
