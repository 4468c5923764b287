#pragma once

#include "core/models/account_records.h"
#include "core/models/user.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

class ApiClient;

// A failed account operation, with the one sentence the screens show.
class AuthException : public std::runtime_error
{
public:
    explicit AuthException(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The account endpoints. Normalises what the user typed (e-mail trimmed and
// lower case, phone and code trimmed, access token trimmed and upper case;
// passwords exactly as typed), stores the bearer token a sign-in returns, and
// turns every HTTP failure into an AuthException with a user-facing message.
// Answers of the wrong shape propagate as they are.
class AuthService
{
public:
    explicit AuthService(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) { }

    QCoro::Task<LoginResult> login(QString email, QString password);
    QCoro::Task<RegisterResult> registerAccount(QString email, QString password);
    // With the registration_id of the sign-up's answer, only that sign-up can
    // be confirmed by the code, and only its code is sent again.
    QCoro::Task<VerifyOtpResult> verifyOtp(QString code, std::optional<QString> email, std::optional<QString> phone,
        std::optional<QString> registrationId = std::nullopt);
    QCoro::Task<> resendOtp(std::optional<QString> email, std::optional<QString> phone,
        std::optional<QString> registrationId = std::nullopt);
    QCoro::Task<RecoveryResult> recoverAccount(std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<RecoveryVerifyResult> verifyRecoveryOtp(
        QString code, std::optional<QString> email, std::optional<QString> phone);
    QCoro::Task<AuthResult> activateToken(QString accessToken);
    QCoro::Task<DevicesResult> getDevicesByToken(QString accessToken);
    QCoro::Task<> removeDeviceByToken(QString accessToken, qint64 deviceId);
    QCoro::Task<User> getCurrentUser();
    QCoro::Task<bool> isAuthenticated();
    // Asks the backend to revoke the stored bearer token (for a moment at
    // most, any failure ignored), then forgets it.
    QCoro::Task<> logout();
    QCoro::Task<bool> fetchUnclaimedPremium();

    // How one operation words its failures.
    struct ErrorTexts
    {
        std::optional<QString> fallback; // 2xx without success and no message
        QList<std::pair<int, QString>> statusTexts;
        QString prefix;
        bool retryAfterRule = false;
    };
    // The message for an HTTP failure, by the rules above.
    static QString messageFor(const class ApiException &error, const ErrorTexts &texts);

private:
    QCoro::Task<QJsonObject> post(QString path, QJsonObject body, const ErrorTexts &texts);
    static void requireSuccess(const QJsonObject &answer, const ErrorTexts &texts);

    std::shared_ptr<ApiClient> m_api;
};

} // namespace vesk
