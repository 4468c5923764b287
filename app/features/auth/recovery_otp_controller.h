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

// RecoveryOtpScreen: confirms the recovery code and shows the recovered
// token; another code may be asked for once the 60-second wait is over (on
// the tick after the count shows 0).
class RecoveryOtpController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY paramsChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY paramsChanged)
    Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY paramsChanged)
    // "Enter the 4-digit code sent to your email" (or WhatsApp).
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY paramsChanged)
    // The e-mail, else the phone, else empty.
    Q_PROPERTY(QString address READ address NOTIFY paramsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY countdownChanged)
    Q_PROPERTY(bool resendAllowed READ resendAllowed NOTIFY countdownChanged)
    // "Resend in 42s" while waiting, "Resend Code" once allowed.
    Q_PROPERTY(QString resendText READ resendText NOTIFY countdownChanged)
public:
    static constexpr int kResendWaitSeconds = 60;

    explicit RecoveryOtpController(QObject *parent = nullptr);

    QString email() const { return m_email; }
    QString phone() const { return m_phone; }
    QString channel() const { return m_channel; }
    void setEmail(const QString &email);
    void setPhone(const QString &phone);
    void setChannel(const QString &channel);
    QString subtitle() const { return _subtitle(m_channel); }
    QString address() const { return m_email.isEmpty() ? m_phone : m_email; }
    bool busy() const { return m_busy; }
    int secondsLeft() const { return m_countdown.secondsLeft(); }
    bool resendAllowed() const { return m_countdown.resendAllowed() && !m_resending; }
    QString resendText() const { return _resendText(m_countdown.resendAllowed(), m_countdown.secondsLeft()); }

    static QString _subtitle(const QString &channel);
    static QString _resendText(bool allowed, int secondsLeft);

    // "Verify & Recover Token", and the code field once its fourth place is filled.
    Q_INVOKABLE void verify(const QString &code);
    Q_INVOKABLE void resend();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void paramsChanged();
    void busyChanged();
    void countdownChanged();

private:
    QCoro::Task<> _handleVerify(ProviderContainer &container, QString code);
    void _finishVerify(ProviderContainer &container, const std::optional<RecoveryVerifyResult> &result,
        const std::exception_ptr &failure);
    QCoro::Task<> _handleResend(ProviderContainer &container);
    void _finishResend(ProviderContainer &container, const std::exception_ptr &failure);
    void _startResendTimer(ProviderContainer &container);
    std::optional<QString> emailParam() const;
    std::optional<QString> phoneParam() const;
    void setBusy(bool busy);

    QString m_email;
    QString m_phone;
    QString m_channel = QStringLiteral("email");
    bool m_busy = false;
    bool m_resending = false;
    ResendCountdown m_countdown {kResendWaitSeconds, ResendCountdown::Release::tickAfterZero};
    Lifetime m_life;
};

} // namespace vesk
