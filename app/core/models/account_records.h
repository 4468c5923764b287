#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// What a sign-in says the account may do.
struct Entitlement
{
    bool is_ad_free = false;
    std::optional<qint64> session_cap_minutes;
    QString plan = QStringLiteral("free");
    std::optional<QDateTime> expires_at; // a malformed text reads as none
    bool is_expired = false;
    std::optional<qint64> max_devices;

    // A missing or null object reads as an empty one.
    static Entitlement fromJson(const QJsonObject &object);
};

// A device bound to an access token.
struct TokenDevice
{
    qint64 id = 0;
    std::optional<QString> device_name;
    std::optional<QString> device_type;
    bool is_active = false;
    std::optional<QString> server_name;

    static TokenDevice fromJson(const QJsonObject &object);
};

struct LoginResult
{
    qint64 id = 0;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    Entitlement entitlement;
};

struct RegisterResult
{
    QString email;
    bool verified = false;
    std::optional<QString> access_token;
    // Names this sign-up among others of the address: the code that confirms
    // it is checked against this one only.
    std::optional<QString> registration_id;
};

struct VerifyOtpResult
{
    QString access_token;
    QString name;
    std::optional<QString> email;
};

struct RecoveryResult
{
    std::optional<QString> email;
    std::optional<QString> phone;
    QString channel;
};

struct RecoveryVerifyResult
{
    QString access_token;
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
};

struct AuthResult
{
    qint64 id = 0;
    QString plan;
    qint64 max_devices = 0;
    std::optional<QDateTime> plan_expires_at;
};

struct DevicesResult
{
    QList<TokenDevice> data;
    qint64 max_devices = 0;
};

} // namespace vesk
