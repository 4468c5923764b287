#pragma once

// An access token at the reference backend, and devices to fill its limit:
// the premium demo account's token (read back through recovery, as a user
// who lost it would) and peers registered with its bearer token.

#include "support/backend_process.h"

#include <QJsonArray>

namespace vesk::test {

struct TokenAccount
{
    QString accessToken;
    QString bearer;
    int maxDevices = 0;
};

inline TokenAccount premiumDemoToken(JsonHttp &http)
{
    const QString email = QStringLiteral("premium@veskvpn.test");
    TokenAccount account;
    http.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), email}});
    const JsonReply recovered = http.post(QStringLiteral("/auth/verify-recovery"),
        {{QStringLiteral("email"), email}, {QStringLiteral("code"), http.outboxCode(email)}});
    account.accessToken = recovered.body.value(QStringLiteral("access_token")).toString();
    const JsonReply login = http.post(QStringLiteral("/auth/login"),
        {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("demo-password")}});
    account.bearer = login.body.value(QStringLiteral("bearer_token")).toString();
    account.maxDevices
        = login.body.value(QStringLiteral("entitlement")).toObject().value(QStringLiteral("max_devices")).toInt();
    return account;
}

// Registers devices for the account until it holds `count`; their peer ids.
// Devices named "Test device 1", 2 and so on, unless `names` names them.
inline QList<qint64> addDevices(JsonHttp &http, const TokenAccount &account, int count, const QStringList &names = {})
{
    const QJsonArray servers
        = http.get(QStringLiteral("/servers"), account.bearer).body.value(QStringLiteral("data")).toArray();
    const qint64 serverId = servers.first().toObject().value(QStringLiteral("id")).toInteger();
    const QStringList types {QStringLiteral("android"), QStringLiteral("windows"), QStringLiteral("linux"),
        QStringLiteral("ios"), QStringLiteral("macos")};
    QList<qint64> ids;
    for (int i = 0; i < count; ++i) {
        const JsonReply peer = http.post(QStringLiteral("/peers"),
            {{QStringLiteral("server_id"), serverId},
                {QStringLiteral("device_name"), names.value(i, QStringLiteral("Test device %1").arg(i + 1))},
                {QStringLiteral("device_type"), types.at(i % types.size())}},
            account.bearer);
        if (peer.status != 201)
            throw std::runtime_error("device not registered: " + peer.raw.toStdString());
        ids << peer.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("id")).toInteger();
    }
    return ids;
}

} // namespace vesk::test
