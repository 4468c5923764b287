/*
 * Limits how often ads appear, using the times of past ones stored as a JSON array of ISO texts
 * under one preference key. canShowNow() only reads and judges; record() adds the current time and
 * writes the pruned list back, so a shown ad counts only once record() has run. No list is kept in
 * memory between calls.
 */
#include "ad_frequency_service.h"

#include "core/models/json_reader.h"
#include "core/services/preference_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace vesk {

bool AdFrequencyService::canShowNow(qint64 perHour, qint64 minIntervalSeconds) const
{
    const LocalTimestamp now = m_clock->now();
    const QList<LocalTimestamp> recent = _recentTimestamps(_loadTimestamps(), now);
    // With perHour = 3, three ads within the last hour block a fourth until the oldest of them
    // ages out.
    if (perHour > 0 && recent.size() >= perHour)
        return false;
    if (minIntervalSeconds > 0 && !recent.isEmpty()) {
        // The list is sorted, so its last entry is the latest ad. Whole seconds are compared: 59.9
        // seconds count as 59 and still fail a minimum of 60. A stored time later than now gives a
        // negative span and blocks too.
        const auto since
            = std::chrono::duration_cast<std::chrono::seconds>(now.sinceEpoch() - recent.last().sinceEpoch());
        if (since.count() < minIntervalSeconds)
            return false;
    }
    return true;
}

void AdFrequencyService::record()
{
    const LocalTimestamp now = m_clock->now();
    QList<LocalTimestamp> timestamps = _loadTimestamps();
    timestamps.append(now);
    _saveTimestamps(_recentTimestamps(timestamps, now));
}

QList<LocalTimestamp> AdFrequencyService::_loadTimestamps() const
{
    QList<LocalTimestamp> timestamps;
    try {
        const auto text = m_store->getString(QString::fromLatin1(kTimestampsKey));
        if (!text)
            return timestamps;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            throw RecordFormatError(QStringLiteral("not a JSON array"));
        // A bad item is skipped and the others still count, whereas text that is not a JSON array
        // gives an empty list, as if no ad had been shown.
        for (const QJsonValue &item : document.array()) {
            if (!item.isString())
                continue;
            if (const auto parsed = LocalTimestamp::parse(item.toString()))
                timestamps.append(*parsed);
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("AdFrequencyService: load error: ") + QString::fromUtf8(e.what());
        return {};
    }
    return timestamps;
}

void AdFrequencyService::_saveTimestamps(const QList<LocalTimestamp> &timestamps)
{
    QJsonArray array;
    for (const LocalTimestamp &timestamp : timestamps)
        array.append(timestamp.toIsoString());
    try {
        m_store->setString(QString::fromLatin1(kTimestampsKey),
            QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("AdFrequencyService: save error: ") + QString::fromUtf8(e.what());
    }
}

QList<LocalTimestamp> AdFrequencyService::_recentTimestamps(QList<LocalTimestamp> timestamps, LocalTimestamp now)
{
    const LocalTimestamp hourAgo = now.plus(-std::chrono::hours(1));
    // Strictly later than an hour ago: an ad shown at 12:00:00 no longer counts at 13:00:00. The
    // sort after it is what canShowNow() relies on to find the latest.
    timestamps.removeIf([&](const LocalTimestamp &t) { return !(t > hourAgo); });
    std::sort(timestamps.begin(), timestamps.end());
    return timestamps;
}

} // namespace vesk
