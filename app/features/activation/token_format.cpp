/*
 * Judges a token by its upper-cased prefix alone, so "zarph-7" and even a bare "VESK-" pass, while
 * "VESK1" fails.
 */
#include "token_format.h"

namespace vesk {

bool TokenFormat::hasTokenPrefix(const QString &text)
{
    const QString upper = text.toUpper();
    return upper.startsWith(QLatin1String("VESK-")) || upper.startsWith(QLatin1String("ZARPH-"));
}

QString TokenFormat::validate(const QString &text)
{
    if (text.isEmpty())
        return tr("Please enter your access token");
    if (!hasTokenPrefix(text))
        return tr("Invalid token format");
    return {};
}

} // namespace vesk
