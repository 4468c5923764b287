#pragma once

#include "core/models/account_records.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>

#include <exception>

namespace vesk {

class ProviderContainer;

// AccountRecoveryScreen: asks the backend to send a recovery code to the
// account's e-mail and opens the code screen. Nothing is stored.
class AccountRecoveryController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    QString emailError() const { return m_emailError; }

    // "Send Verification Code": false when the field failed its check or a
    // request is under way.
    Q_INVOKABLE bool submit(const QString &email);

Q_SIGNALS:
    void busyChanged();
    void errorsChanged();

private:
    QCoro::Task<> _handleRecover(ProviderContainer &container, QString email);
    void _finish(
        ProviderContainer &container, const std::optional<RecoveryResult> &result, const std::exception_ptr &failure);
    void setBusy(bool busy);

    bool m_busy = false;
    QString m_emailError;
    Lifetime m_life;
};

} // namespace vesk
