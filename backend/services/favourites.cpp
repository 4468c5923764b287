/*
 * Stores favourite servers as rows under a scope string, so accounts and signed-out devices share
 * one table and one set of methods. When a device's owner signs in, merge can fold its rows into
 * the account's and empty the device scope. Scopes are taken as given here.
 */
#include "favourites.h"

#include "crypto/crypto.h"
#include "http/api.h"

#include <QDateTime>
#include <QSqlRecord>

namespace vesk::backend {

QString Favourites::deviceKeyHash(const QString &deviceId, const QString &deviceKey)
{
    // The newline marks where the id ends: without it "ab" with "c" would hash like "a" with "bc".
    return Crypto::sha256Hex(deviceId + u'\n' + deviceKey);
}

QJsonArray Favourites::list(const QString &scope)
{
    QJsonArray ids;
    for (const QSqlRecord &row :
        m_db.all(
            QStringLiteral("SELECT server_id FROM favourites WHERE scope = ? ORDER BY created_at, server_id"), {scope}))
        ids.append(row.value(0).toLongLong());
    return ids;
}

void Favourites::add(const QString &scope, qint64 serverId)
{
    if (!m_db.one(QStringLiteral("SELECT 1 FROM servers WHERE id = ?"), {serverId}))
        throw HttpError(404, QStringLiteral("Server not found"));
    // Adding a favourite again changes nothing, so it keeps its first time and its place in the
    // list.
    m_db.exec(QStringLiteral("INSERT OR IGNORE INTO favourites (scope, server_id, created_at) VALUES (?, ?, ?)"),
        {scope, serverId, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)});
}

void Favourites::remove(const QString &scope, qint64 serverId)
{
    m_db.exec(QStringLiteral("DELETE FROM favourites WHERE scope = ? AND server_id = ?"), {scope, serverId});
}

int Favourites::merge(const QString &deviceScope, const QString &userScope)
{
    int added = 0;
    m_db.transaction([&] {
        const int before = m_db.one(QStringLiteral("SELECT COUNT(*) FROM favourites WHERE scope = ?"), {userScope})
                               ->value(0)
                               .toInt();
        // Original times are carried over. With 1 and 2 in the account and 2 and 3 on the device,
        // only 3 is added and the result is 1.
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO favourites (scope, server_id, created_at) "
                                 "SELECT ?, server_id, created_at FROM favourites WHERE scope = ?"),
            {userScope, deviceScope});
        m_db.exec(QStringLiteral("DELETE FROM favourites WHERE scope = ?"), {deviceScope});
        added
            = m_db.one(QStringLiteral("SELECT COUNT(*) FROM favourites WHERE scope = ?"), {userScope})->value(0).toInt()
            - before;
    });
    return added;
}

} // namespace vesk::backend
