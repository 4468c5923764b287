#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// The in-process platform facilities, registered before the start-up
// sequence runs. Each is tried on its own; a failure is logged with the
// facility's name and the client starts without it.
class PlatformFacilities
{
public:
    // Returns the names of the facilities that failed.
    static QStringList registerAll();
};

} // namespace vesk
