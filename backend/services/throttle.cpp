/*
 * Limits how often a subject may try something: it counts events in a time window and, under rules
 * with a lock, shuts the subject out for longer each time the limit is reached. A caller asks
 * check() or reserve() first, does its work, then calls count() for an event to be held against
 * the subject and release() for a place it reserved. Both check() and count() read the stored row
 * through load(), which ages it to the present, and count() writes it back. Counts live in the
 * throttles table, reservations in m_reserved.
 */
#include "throttle.h"

#include "http/api.h"

#include <QDateTime>

#include <algorithm>

namespace vesk::backend {

namespace {

// Times are kept in milliseconds: a lock of one second lasts one second.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Locks are forgotten only after a quiet week (or twice the longest lock):
// whoever keeps failing as each lock ends keeps the longest lock, and waiting
// for the count to start again from the first, short lock costs a week.
qint64 forgetAfter(const ThrottleRule &rule)
{
    constexpr qint64 kWeek = 7 * 24 * 3600;
    // With a lock of 60 s growing to 900 s, the week outweighs 1800 s. A rule without a lock has
    // only its window to outlive: 600 s gives 1200 s.
    const qint64 seconds = rule.lockSeconds > 0
        ? std::max<qint64>(kWeek, 2 * static_cast<qint64>(std::max(rule.maxLockSeconds, rule.lockSeconds)))
        : 2 * static_cast<qint64>(rule.windowSeconds);
    return 1000 * seconds;
}

QString reservationKey(const QString &kind, const QString &subject)
{
    return kind + u'\n' + subject;
}

} // namespace

// Ages the row in memory without storing it. A subject with no row gets a fresh window. A window
// that has run out clears the events but keeps the lock count, which sets the length of the next
// lock.
Throttle::State Throttle::load(const QString &kind, const QString &subject, const ThrottleRule &rule, qint64 now)
{
    State state;
    state.windowStart = now;
    const auto row = m_db.one(QStringLiteral("SELECT window_start, events, locks, locked_until, last_event "
                                             "FROM throttles WHERE kind = ? AND subject = ?"),
        {kind, subject});
    if (row) {
        state = {row->value(0).toLongLong(), row->value(1).toInt(), row->value(2).toInt(), row->value(3).toLongLong(),
            row->value(4).toLongLong()};
    }
    if (now - state.windowStart >= 1000 * static_cast<qint64>(rule.windowSeconds)) {
        state.windowStart = now;
        state.events = 0;
    }
    if (state.locks > 0 && state.lockedUntil <= now && now - state.lastEvent >= forgetAfter(rule))
        state.locks = 0;
    return state;
}

void Throttle::check(const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &message)
{
    if (rule.limit <= 0 || subject.isEmpty())
        return;
    const qint64 now = nowMs();
    const State state = load(kind, subject, rule, now);
    qint64 wait = 0;
    // A running lock comes first. Reservations matter last: with a limit of 5, 3 events counted
    // and 2 held, a sixth attempt is refused for a second.
    if (state.lockedUntil > now)
        wait = state.lockedUntil - now;
    else if (rule.lockSeconds <= 0 && state.events >= rule.limit)
        wait = state.windowStart + 1000 * static_cast<qint64>(rule.windowSeconds) - now;
    else if (state.events + m_reserved.value(reservationKey(kind, subject)) >= rule.limit)
        wait = 1000; // the attempts under way decide within moments
    // Rounded up, so that nobody is told to come back too early: 1001 ms becomes 2 s.
    if (wait > 0)
        throw HttpError(429, message, {{QStringLiteral("retry_after"), (wait + 999) / 1000}});
}

void Throttle::reserve(const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &message)
{
    if (rule.limit <= 0 || subject.isEmpty())
        return;
    // Throws before the place is taken, so a refused attempt holds nothing and must not call
    // release().
    check(kind, subject, rule, message);
    ++m_reserved[reservationKey(kind, subject)];
}

void Throttle::release(const QString &kind, const QString &subject)
{
    const auto it = m_reserved.find(reservationKey(kind, subject));
    if (it == m_reserved.end())
        return;
    if (--*it <= 0)
        m_reserved.erase(it);
}

void Throttle::count(const QString &kind, const QString &subject, const ThrottleRule &rule)
{
    if (rule.limit <= 0 || subject.isEmpty())
        return;
    const qint64 now = nowMs();
    State state = load(kind, subject, rule, now);
    ++state.events;
    state.lastEvent = now;
    // Each earlier lock doubles the next: 60 s with a longest of 900 s gives 60, 120, 240, 480,
    // then 900. The events start again from zero, so the full limit is open once the lock ends.
    if (rule.lockSeconds > 0 && state.events >= rule.limit) {
        const qint64 longest = 1000 * static_cast<qint64>(std::max(rule.maxLockSeconds, rule.lockSeconds));
        qint64 lock = 1000 * static_cast<qint64>(rule.lockSeconds);
        for (int i = 0; i < state.locks && lock < longest; ++i)
            lock *= 2;
        state.lockedUntil = now + std::min(lock, longest);
        ++state.locks;
        state.events = 0;
        state.windowStart = now;
    }
    m_db.exec(QStringLiteral("INSERT INTO throttles (kind, subject, window_start, events, locks, locked_until, "
                             "last_event, forget_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                             "ON CONFLICT (kind, subject) DO UPDATE SET window_start = excluded.window_start, "
                             "events = excluded.events, locks = excluded.locks, locked_until = "
                             "excluded.locked_until, last_event = excluded.last_event, forget_at = excluded.forget_at"),
        {kind, subject, state.windowStart, state.events, state.locks, state.lockedUntil, state.lastEvent,
            std::max(state.lockedUntil, now) + forgetAfter(rule)});
}

void Throttle::clear(const QString &kind, const QString &subject)
{
    m_db.exec(QStringLiteral("DELETE FROM throttles WHERE kind = ? AND subject = ?"), {kind, subject});
}

void Throttle::prune()
{
    m_db.exec(QStringLiteral("DELETE FROM throttles WHERE forget_at <= ?"), {nowMs()});
}

QString Throttle::sourceKey(const QHostAddress &address)
{
    // An empty key makes check(), reserve() and count() do nothing.
    if (address.isNull())
        return {};
    bool v4 = false;
    // Also succeeds for an IPv4 address mapped into IPv6, so both forms share one count.
    const quint32 ipv4 = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace vesk::backend
