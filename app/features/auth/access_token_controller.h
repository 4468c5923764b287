#pragma once

#include <QObject>
#include <QQmlEngine>

namespace vesk {

// The token card of the success screens and the way on from them: copying
// the access token, and leaving a verification for the home screen with the
// sign-in state rebuilt from the newly stored bearer token.
class AccessTokenController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    // How long "Token copied to clipboard" stays.
    static constexpr int kCopiedMessageMs = 2000;

    using QObject::QObject;

    Q_INVOKABLE void copyToken(const QString &token);
    // VerificationSuccessScreen's "Continue" and back button.
    Q_INVOKABLE void continueHome();
};

} // namespace vesk
