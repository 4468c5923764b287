#pragma once

#include <QCoreApplication>
#include <QString>

namespace vesk {

// The shape of an access token as the token screens accept it: the field's
// check before an activation, and the prefix test that decides whether a
// scanned code or a link's token is one of ours.
class TokenFormat
{
    Q_DECLARE_TR_FUNCTIONS(TokenFormat)

public:
    // The check's message, or an empty text when the field may be sent. Only
    // the prefix is checked, case-insensitively; nothing is trimmed, so a
    // leading blank fails (the backend would refuse the token anyway).
    static QString validate(const QString &text);
    // Begins, in upper case, with one of the issued prefixes.
    static bool hasTokenPrefix(const QString &text);
};

} // namespace vesk
