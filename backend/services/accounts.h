#pragma once

#include "http/api.h"
#include "services/backend_options.h"
#include "services/outbox.h"
#include "services/tunnels.h"
#include "storage/database.h"

#include <QSqlRecord>

namespace vesk::backend {

// Accounts: e-mail registration confirmed by a one-time code, sign-in,
// recovery of the access token, access-token sign-in, bearer tokens.
// Passwords are stored as argon2id hashes; bearer tokens and codes as
// SHA-256 hashes; none of them is ever logged.
class Accounts
{
public:
    Accounts(Database &db, Tunnels &tunnels, Outbox &outbox, const BackendOptions &options)
        : m_db(db), m_tunnels(tunnels), m_outbox(outbox), m_options(options)
    {
    }

    ApiResponse registerAccount(const QJsonObject &body);
    ApiResponse verifyOtp(const QJsonObject &body);
    ApiResponse resendOtp(const QJsonObject &body);
    ApiResponse login(const QJsonObject &body);
    ApiResponse recover(const QJsonObject &body);
    ApiResponse verifyRecovery(const QJsonObject &body);
    ApiResponse activate(const QJsonObject &body);
    ApiResponse tokenDevices(const QJsonObject &body);
    ApiResponse removeTokenDevice(const QJsonObject &body);
    ApiResponse user(const ApiRequest &request);
    ApiResponse account(const ApiRequest &request);

    // The signed-in user of a request, or 401.
    QSqlRecord requireUser(const ApiRequest &request);
    // The signed-in user when a valid bearer token came along.
    std::optional<QSqlRecord> optionalUser(const ApiRequest &request);

    static bool planExpired(const QSqlRecord &user);
    static bool hasPremium(const QSqlRecord &user);

    // Creates a confirmed account directly (demo seeding) on a plan code such
    // as "premium_monthly", or "free"; returns its access token.
    QString createAccount(const QString &email, const QString &password, const QString &planCode);

private:
    std::optional<QSqlRecord> userByEmail(const QString &email);
    std::optional<QSqlRecord> userByContact(const QJsonObject &body);
    static bool hasContact(const QJsonObject &body);
    QSqlRecord userByAccessToken(const QJsonObject &body);
    QSqlRecord userById(qint64 id);
    QString issueBearerToken(qint64 userId);
    void sendCode(const QString &address, const QString &purpose);
    void checkCode(const QString &address, const QString &purpose, const QString &code);
    QString newAccessToken();
    QJsonObject entitlement(const QSqlRecord &user);
    QJsonObject userJson(const QSqlRecord &user);

    Database &m_db;
    Tunnels &m_tunnels;
    Outbox &m_outbox;
    const BackendOptions &m_options;
};

} // namespace vesk::backend
