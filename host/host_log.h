#pragma once

#include <QString>

namespace vesk::host {

// Every line of the executable: "[VeskVPN] " + message, on standard error
// (journald keeps it for the tunnel service).
void hostLog(const QString &message);

} // namespace vesk::host
