/*
 * Supplies the current wall-clock time, cancellable timers and the conversions between microsecond
 * timestamps, QDateTime and ISO text. QDateTime stops at milliseconds, so the three digits below
 * that are computed separately when text is written or parsed. Both timer factories return a
 * QtTimerHandle, which owns a single-shot QTimer and restarts it for long waits and for repeats;
 * destroying the handle destroys the timer and with it the pending callback. The timers need a
 * running event loop in the thread that creates them.
 */
#include "clock.h"

#include "core/models/json_reader.h"

#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace vesk {

namespace {

class QtTimerHandle : public TimerHandle
{
public:
    QtTimerHandle(Clock::Duration interval, bool repeat, std::function<void()> fn)
        : m_interval(interval), m_repeat(repeat), m_fn(std::move(fn))
    {
        m_timer.setSingleShot(true);
        // Qt's coarse timers may be off by about 5 percent, which matters more for short waits.
        m_timer.setTimerType(interval < std::chrono::seconds(2) ? Qt::PreciseTimer : Qt::CoarseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { onTimeout(); });
        arm();
    }

private:
    // QTimer counts in an int of milliseconds (about 24.8 days): a longer
    // wait is taken in steps.
    static constexpr Clock::Duration kLongestStep {std::numeric_limits<int>::max()};

    void arm()
    {
        m_left = m_interval;
        step();
    }
    void step()
    {
        // A 30-day wait of 2592000000 ms runs as 2147483647 ms and then 444516353 ms.
        const Clock::Duration next = std::min(m_left, kLongestStep);
        m_left -= next;
        m_timer.start(next);
    }
    void onTimeout()
    {
        // Time still left means that only one step of a long wait has ended, so the callback is
        // not due yet.
        if (m_left > Clock::Duration::zero()) {
            step();
            return;
        }
        if (m_repeat)
            arm();
        // The callback may drop this handle: it runs from a copy, and
        // nothing of this object is touched after it.
        const auto fn = m_fn;
        fn();
    }

    Clock::Duration m_interval;
    Clock::Duration m_left {0};
    bool m_repeat;
    std::function<void()> m_fn;
    QTimer m_timer;
};

} // namespace

LocalTimestamp LocalTimestamp::fromDateTime(const QDateTime &dateTime)
{
    return LocalTimestamp(Micros(dateTime.toMSecsSinceEpoch() * 1000));
}

QDateTime LocalTimestamp::toDateTime() const
{
    // Rounding down rather than towards zero keeps times before 1970 consistent with toIsoString:
    // -1 microsecond becomes millisecond -1 plus 999 microseconds.
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::floor<std::chrono::milliseconds>(m_sinceEpoch).count(), Qt::LocalTime);
}

QString LocalTimestamp::toIsoString() const
{
    // Negative for times before 1970; the arithmetic below brings it into 0 to 999.
    const auto micros = m_sinceEpoch.count() % 1000;
    QString text = toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros != 0)
        text += QStringLiteral("%1").arg((micros + 1000) % 1000, 3, 10, QLatin1Char('0'));
    return text;
}

std::optional<LocalTimestamp> LocalTimestamp::parse(const QString &text)
{
    const auto dateTime = json::parseDateTime(text);
    if (!dateTime)
        return std::nullopt;
    // parseDateTime keeps milliseconds; take the next three digits here.
    static const QRegularExpression fraction(QStringLiteral(R"([.,](\d{4,9}))"));
    const auto match = fraction.match(text);
    // Skips the three digits already counted as milliseconds and pads on the right: ".1234" leaves
    // "4", which becomes 400 microseconds. Digits past the sixth are dropped.
    const qint64 extraMicros = match.hasMatch() ? match.captured(1).mid(3, 3).leftJustified(3, u'0').toLongLong() : 0;
    return LocalTimestamp(Micros(dateTime->toMSecsSinceEpoch() * 1000 + extraMicros));
}

LocalTimestamp Clock::now() const
{
    // This follows the system's clock, so a later call can return an earlier time after the clock
    // is set back.
    const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    return LocalTimestamp(now.time_since_epoch());
}

std::unique_ptr<TimerHandle> Clock::singleShot(Duration delay, std::function<void()> fn)
{
    return std::make_unique<QtTimerHandle>(delay, false, std::move(fn));
}

std::unique_ptr<TimerHandle> Clock::periodic(Duration interval, std::function<void()> fn)
{
    return std::make_unique<QtTimerHandle>(interval, true, std::move(fn));
}

} // namespace vesk
