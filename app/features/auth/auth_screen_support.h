#pragma once

// What the account screens' controllers share: the one user-facing text of
// a failure, and the transient messages they show.

#include <QString>

#include <exception>

namespace vesk {

class ProviderContainer;

// An AuthException's message exactly as the backend's rules made it; any
// other failure as `genericPrefix` followed by the error's own text.
QString authFailureText(const std::exception_ptr &error, const QString &genericPrefix);

// A message at the bottom of the window for the default time.
void showAuthMessage(ProviderContainer &container, const QString &text, bool isError = true);

} // namespace vesk
