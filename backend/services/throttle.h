#pragma once

#include "services/backend_options.h"
#include "storage/database.h"

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace vesk::backend {

// Counters and locks kept in the database, so a restart or a fresh one-time
// code does not reset them. A subject is an account's address or a source
// address; the kind says what is counted ("code:recovery", "login", ...).
// Refusals are 429 with a "retry_after" in seconds.
class Throttle
{
public:
    explicit Throttle(Database &db) : m_db(db) { }

    // 429 with `message` while the subject is locked or its budget is spent,
    // counting the events still reserved as spent.
    void check(const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &message);
    // Checks, then holds one event of the budget until release(): an attempt
    // whose outcome is known only later (a password hash on another thread)
    // takes its place first, so parallel attempts cannot all pass the check
    // before any of them is counted. Kept in memory: a restart ends them all.
    void reserve(const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &message);
    void release(const QString &kind, const QString &subject);
    // Counts one event; the one that reaches the limit starts a lock.
    void count(const QString &kind, const QString &subject, const ThrottleRule &rule);
    // Forgets the subject's counts and locks (after it proved itself).
    void clear(const QString &kind, const QString &subject);
    // Drops rows that no longer hold anything back.
    void prune();

    // The key a source address is counted under: an IPv4 address, or the /64
    // an IPv6 host can pick addresses from freely. Empty when unknown.
    static QString sourceKey(const QHostAddress &address);

private:
    struct State
    {
        qint64 windowStart = 0;
        int events = 0;
        int locks = 0;
        qint64 lockedUntil = 0;
        qint64 lastEvent = 0;
    };
    State load(const QString &kind, const QString &subject, const ThrottleRule &rule, qint64 now);

    Database &m_db;
    QHash<QString, int> m_reserved; // "kind\nsubject" -> events held
};

} // namespace vesk::backend
