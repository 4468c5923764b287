#pragma once

#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>

#include <exception>

namespace vesk {

class ProviderContainer;

// The sign-in form of LoginScreen: checks the fields, signs in through the
// auth state, merges the favourites collected while signed out, refreshes
// the server cells and goes home. A failure becomes the one text of the
// screen's error box.
class LoginController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString emailError READ emailError NOTIFY errorsChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY errorsChanged)
    // The error box; empty when there is nothing to say.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorsChanged)
public:
    using QObject::QObject;

    bool busy() const { return m_busy; }
    QString emailError() const { return m_emailError; }
    QString passwordError() const { return m_passwordError; }
    QString errorText() const { return m_errorText; }

    // "Sign In": false when a field failed its check or a sign-in is under way.
    Q_INVOKABLE bool submit(const QString &email, const QString &password);

Q_SIGNALS:
    void busyChanged();
    void errorsChanged();
    // The request has been answered: the form forgets the password.
    void requestEnded();

private:
    QCoro::Task<> _handleSignIn(ProviderContainer &container, QString email, QString password);
    void _finish(ProviderContainer &container, const std::exception_ptr &failure);
    void setBusy(bool busy);

    bool m_busy = false;
    QString m_emailError;
    QString m_passwordError;
    QString m_errorText;
    Lifetime m_life;
};

} // namespace vesk
