#pragma once

#include "storage/database.h"

#include <QJsonArray>

namespace vesk::backend {

// Favourite servers per scope: "user:<id>" for an account, and for a
// signed-out device a scope named by the hash of its device id and the device
// key it holds. The device id alone is no secret (every user of a machine may
// read it), so knowing it opens no scope.
class Favourites
{
public:
    explicit Favourites(Database &db) : m_db(db) { }

    static QString userScope(qint64 userId) { return QStringLiteral("user:") + QString::number(userId); }
    static QString deviceScope(const QString &deviceId, const QString &deviceKey)
    {
        return QStringLiteral("device-key:") + deviceKeyHash(deviceId, deviceKey);
    }
    static QString deviceKeyHash(const QString &deviceId, const QString &deviceKey);

    QJsonArray list(const QString &scope);
    void add(const QString &scope, qint64 serverId);
    void remove(const QString &scope, qint64 serverId);
    // Moves a device's favourites into an account; returns how many were new.
    int merge(const QString &deviceScope, const QString &userScope);

private:
    Database &m_db;
};

} // namespace vesk::backend
