#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

// A local wall-clock time with microseconds (QDateTime stops at
// milliseconds), as the free-session record stores it.
class LocalTimestamp
{
public:
    using Micros = std::chrono::microseconds;

    LocalTimestamp() = default;
    explicit LocalTimestamp(Micros sinceEpoch) : m_sinceEpoch(sinceEpoch) { }
    static LocalTimestamp fromDateTime(const QDateTime &dateTime);

    Micros sinceEpoch() const { return m_sinceEpoch; }
    QDateTime toDateTime() const; // local, milliseconds
    LocalTimestamp plus(Micros delta) const { return LocalTimestamp(m_sinceEpoch + delta); }

    // 2024-05-01T14:03:07.123 or, with microseconds, 2024-05-01T14:03:07.123456;
    // local time, no zone suffix.
    QString toIsoString() const;
    // The form above, and any ISO 8601 date-time (a zone converts to local).
    static std::optional<LocalTimestamp> parse(const QString &text);

    friend auto operator<=>(const LocalTimestamp &, const LocalTimestamp &) = default;

private:
    Micros m_sinceEpoch {0};
};

// "Now" for every rule that compares with the current time; tests set it.
class Clock
{
public:
    static LocalTimestamp now();
    static QDateTime nowDateTime() { return now().toDateTime(); }
    // Replaces the clock until reset with an empty function.
    static void setForTesting(std::function<LocalTimestamp()> clock);
};

} // namespace vesk
