#pragma once

#include "http/api.h"
#include "services/backend_options.h"
#include "services/outbox.h"
#include "services/throttle.h"
#include "services/tunnels.h"
#include "storage/database.h"

#include <QFuture>
#include <QObject>
#include <QSqlRecord>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace vesk::backend {

// Accounts: e-mail registration confirmed by a one-time code, sign-in,
// recovery of the access token, access-token sign-in, bearer tokens.
// Passwords are stored as argon2id hashes; bearer tokens and codes as
// SHA-256 hashes; none of them is ever logged.
//
// Passwords are hashed on worker threads, so the event loop keeps answering
// others meanwhile; an unknown account costs the same hash as a known one.
// Wrong codes, codes sent and wrong passwords are counted per account (and
// purpose) and per source address in the database (Throttle): a 4-digit code
// cannot be guessed by asking for fresh ones, and a restart forgets nothing.
class Accounts
{
public:
    Accounts(Database &db, Tunnels &tunnels, Outbox &outbox, const BackendOptions &options);

    QFuture<ApiResponse> registerAccount(const ApiRequest &request);
    ApiResponse verifyOtp(const ApiRequest &request);
    ApiResponse resendOtp(const ApiRequest &request);
    QFuture<ApiResponse> login(const ApiRequest &request);
    // Revokes the bearer token the request carries.
    ApiResponse logout(const ApiRequest &request);
    ApiResponse recover(const ApiRequest &request);
    ApiResponse verifyRecovery(const ApiRequest &request);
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
    // Counts a code against the account's and the source's limits (429 when
    // over): a request that must not show whether the account exists costs
    // the same either way.
    void countCode(const QString &address, const QString &purpose, const QString &source);
    // Counts and mails a code (recovery: one per address and purpose).
    void sendCode(const QString &address, const QString &purpose, const QString &source);
    // Mails a fresh code bound to one sign-up (a registrations row), after
    // countCode.
    void sendRegistrationCode(const QString &address, qint64 registration);
    void checkCode(const QString &address, const QString &purpose, const QString &code, const QString &source);
    ApiResponse finishLogin(const QString &email, const QString &source, const std::optional<QSqlRecord> &user);
    // Forgets throttle counts and sign-ups that have expired.
    void pruneExpired();
    // Takes a place among the hashes waiting for a thread, or 429.
    void reserveHash();
    // Gives the place back when a hash is done, on the hashing thread.
    struct HashDone
    {
        std::atomic<int> &pending;
        ~HashDone() { --pending; }
    };
    void countFailure(const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &source);
    QString newAccessToken();
    QJsonObject entitlement(const QSqlRecord &user);
    QJsonObject userJson(const QSqlRecord &user);

    Database &m_db;
    Tunnels &m_tunnels;
    Outbox &m_outbox;
    const BackendOptions &m_options;
    Throttle m_throttle;
    // Verified against when the account is unknown: the same work either way.
    QString m_dummyHash;
    // Continuations of hashing run on the event loop's thread, through this.
    QObject m_context;
    QTimer m_pruneTimer;
    std::atomic<int> m_pendingHashes {0};
    QThreadPool m_hashPool; // last: waits for running hashes before the rest goes
};

} // namespace vesk::backend
