#pragma once

#include "core/models/account_records.h"
#include "core/services/task_lifetime.h"
#include "resend_countdown.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <exception>

namespace vesk {

class ProviderContainer;

// OtpVerificationScreen: confirms a new account with the code the backend
// sent, and asks for another code once the 30-second wait is over. The
// countdown starts when the screen opens and ends with it.
class OtpVerificationController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The route's parameters; empty when absent.
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY paramsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY paramsChanged)
    Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY paramsChanged)
    // The sign-up's registration_id from the register answer; empty from an
    // answer without one. Sent with verify and resend.
    Q_PROPERTY(QString registrationId READ registrationId WRITE setRegistrationId NOTIFY paramsChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY paramsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY countdownChanged)
    Q_PROPERTY(bool resendAllowed READ resendAllowed NOTIFY countdownChanged)
    // "Resend OTP in 12sec" while the wait runs; empty once it is over.
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
public:
    static constexpr int kResendWaitSeconds = 30;

    explicit OtpVerificationController(QObject *parent = nullptr);

    QString email() const { return m_email; }
    QString phone() const { return m_phone; }
    QString channel() const { return m_channel; }
    QString registrationId() const { return m_registrationId; }
    void setRegistrationId(const QString &registrationId);
    void setEmail(const QString &email);
    void setPhone(const QString &phone);
    void setChannel(const QString &channel);
    QString subtitle() const { return _subtitle(m_channel); }
    bool busy() const { return m_busy; }
    int secondsLeft() const { return m_countdown.secondsLeft(); }
    bool resendAllowed() const { return m_countdown.resendAllowed() && !m_resending; }
    QString countdownText() const { return _countdownText(m_countdown.secondsLeft()); }

    static QString _subtitle(const QString &channel);
    static QString _countdownText(int secondsLeft);

    // "Verify" with the boxes' code.
    Q_INVOKABLE void verify(const QString &code);
    // "Resend OTP"; does nothing while the wait runs.
    Q_INVOKABLE void resend();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void paramsChanged();
    void busyChanged();
    void countdownChanged();

private:
    QCoro::Task<> _handleVerify(ProviderContainer &container, QString code);
    void _finishVerify(
        ProviderContainer &container, const std::optional<VerifyOtpResult> &result, const std::exception_ptr &failure);
    QCoro::Task<> _handleResendOtp(ProviderContainer &container);
    void _finishResend(ProviderContainer &container, const std::exception_ptr &failure);
    void _startResendTimer(ProviderContainer &container);
    bool hasAddress() const { return !m_email.isEmpty() || !m_phone.isEmpty(); }
    std::optional<QString> emailParam() const;
    std::optional<QString> phoneParam() const;
    std::optional<QString> registrationParam() const;
    void setBusy(bool busy);

    QString m_email;
    QString m_phone;
    QString m_channel = QStringLiteral("email");
    QString m_registrationId;
    bool m_busy = false;
    bool m_resending = false;
    ResendCountdown m_countdown {kResendWaitSeconds, ResendCountdown::Release::atZero};
    Lifetime m_life;
};

} // namespace vesk
