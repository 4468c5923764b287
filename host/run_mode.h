#pragma once

#include <QString>
#include <QStringList>

namespace vesk::host {

struct RunMode
{
    enum class Kind { Desktop, Service, Install, Remove };
    Kind kind = Kind::Desktop;
    QString path; // configuration file, for Service and Install
    QString allowPath; // the kill switch's allow list, optional, for Install
};

// Picks the role of this process from its arguments (the program first).
// Switches are compared exactly; the first that matches wins; a switch that
// lacks its path is skipped; anything else starts the desktop application.
RunMode parseRunMode(const QStringList &arguments);

} // namespace vesk::host
