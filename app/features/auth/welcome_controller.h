#pragma once

#include "core/models/account_records.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>

namespace vesk {

class ProviderContainer;

// The sign-up form of WelcomeScreen: checks the fields, registers the
// account and goes on to the code screen, or straight to the token for an
// account the backend has already verified.
class WelcomeController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // Under each field after a submit; empty when it passed.
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }

    // "Continue": false when a field failed its check or a request is
    // already under way (nothing is sent then).
    Q_INVOKABLE bool submit(const QString &email, const QString &password);
    Q_INVOKABLE void openTerms();

Q_SIGNALS:
    void busyChanged();
    void errorsChanged();
    // The request has been answered: the form forgets the password.
    void requestEnded();

private:
    QCoro::Task<> _handleContinue(ProviderContainer &container, QString email, QString password);
    void _finish(
        ProviderContainer &container, const std::optional<RegisterResult> &result, const std::exception_ptr &failure);
    void setBusy(bool busy);

    bool m_busy = false;
    QString m_emailError;
    QString m_passwordError;
    Lifetime m_life;
};

} // namespace vesk
