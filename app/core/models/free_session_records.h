#pragma once

#include "server.h"

#include <QJsonObject>
#include <QString>

namespace vesk {

// The grant of a free session (the answer's `data`).
struct FreeConnectResult
{
    QString config;
    QString session_token;
    qint64 session_cap_minutes = 90;

    static FreeConnectResult fromJson(const QJsonObject &data);
};

// The free server a signed-out user may use.
struct FreeServerResult
{
    Server server;

    // Reads `server`; an `entitlement`, when present, must be an object whose
    // `session_cap_minutes` is an integer or absent.
    static FreeServerResult fromJson(const QJsonObject &answer);
};

} // namespace vesk
