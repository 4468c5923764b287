/*
 * Form checks that return the first failing rule's message, testing for emptiness before shape.
 * The functions keep no state and never alter the input.
 */
#include "auth_form_rules.h"

namespace vesk {

QString AuthFormRules::signUpEmailError(const QString &email)
{
    if (email.isEmpty())
        return tr("Please enter your email");
    if (!email.contains(u'@'))
        return tr("Please enter a valid email");
    return {};
}

QString AuthFormRules::signUpPasswordError(const QString &password)
{
    if (password.isEmpty())
        return tr("Please create a password");
    // Characters as the user sees them: a symbol outside the basic plane counts once.
    if (password.toUcs4().size() < kMinimumPasswordLength)
        return tr("Password must be at least 6 characters");
    return {};
}

QString AuthFormRules::signInEmailError(const QString &email)
{
    if (email.trimmed().isEmpty())
        return tr("Please enter your email");
    // An "@" anywhere is enough, so "a@" passes and is left to the backend.
    if (!email.contains(u'@'))
        return tr("Please enter a valid email");
    return {};
}

QString AuthFormRules::signInPasswordError(const QString &password)
{
    // No minimum length here: a three-character password is still sent.
    if (password.isEmpty())
        return tr("Please enter your password");
    return {};
}

} // namespace vesk
