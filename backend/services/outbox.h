#pragma once

#include "storage/database.h"

#include <QJsonArray>

namespace vesk::backend {

// Where one-time codes go. There is no mail server on loopback: with the
// development outbox on, codes are kept (and logged) for the developer and
// the tests; otherwise they are dropped and never logged.
class Outbox
{
public:
    Outbox(Database &db, bool enabled) : m_db(db), m_enabled(enabled) { }

    void send(const QString &address, const QString &purpose, const QString &code);
    // The last codes sent to an address, newest first.
    QJsonArray lastSent(const QString &address, int limit = 10);
    bool enabled() const { return m_enabled; }

private:
    Database &m_db;
    bool m_enabled;
};

} // namespace vesk::backend
