#pragma once

#include <QCoreApplication>
#include <QString>

namespace vesk {

// The checks the account forms run when the user submits. Each returns the
// text shown under the field, or an empty text when the field passes.
// Nothing else is checked here: the backend has the last word, and the
// e-mail is normalised by AuthService.
class AuthFormRules
{
    Q_DECLARE_TR_FUNCTIONS(AuthFormRules)
public:
    AuthFormRules() = delete;

    // Sign-up and recovery: the address as typed (blanks are not trimmed
    // before the emptiness check, so only blanks read as "not valid").
    static QString signUpEmailError(const QString &email);
    static QString signUpPasswordError(const QString &password);
    // Sign-in: only blanks count as empty.
    static QString signInEmailError(const QString &email);
    static QString signInPasswordError(const QString &password);
    static QString recoveryEmailError(const QString &email) { return signUpEmailError(email); }

    static constexpr int kMinimumPasswordLength = 6;
};

} // namespace vesk
