/*
 * Writes one-time codes to the outbox table and to stderr while enabled, and reads an address's
 * latest ones back as JSON.
 */
#include "outbox.h"

#include <QDateTime>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTextStream>

namespace vesk::backend {

void Outbox::send(const QString &address, const QString &purpose, const QString &code)
{
    // This comes before both the insert and the log line, so a disabled outbox leaves no trace of
    // the code.
    if (!m_enabled)
        return;
    m_db.exec(QStringLiteral("INSERT INTO outbox (address, purpose, code, sent_at) VALUES (?, ?, ?, ?)"),
        {address, purpose, code, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
    QTextStream(stderr) << "outbox: " << purpose << " code for " << address << ": " << code << Qt::endl;
}

QJsonArray Outbox::lastSent(const QString &address, int limit)
{
    QJsonArray codes;
    // Sorting by id and not by sent_at keeps the order of codes sent within the same millisecond.
    const auto rows = m_db.all(
        QStringLiteral("SELECT purpose, code, sent_at FROM outbox WHERE address = ? ORDER BY id DESC LIMIT ?"),
        {address, limit});
    for (const QSqlRecord &row : rows) {
        codes.append(QJsonObject {{QStringLiteral("purpose"), row.value(0).toString()},
            {QStringLiteral("code"), row.value(1).toString()}, {QStringLiteral("sent_at"), row.value(2).toString()}});
    }
    return codes;
}

} // namespace vesk::backend
