#include "tunnel_paths.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace vesk::host {

TunnelPaths TunnelPaths::fromEnvironment()
{
    TunnelPaths paths;
    const QString name = qEnvironmentVariable("VESKVPN_INTERFACE", QStringLiteral("veskvpn0"));
    paths.interfaceName = isValidInterfaceName(name) ? name : QStringLiteral("veskvpn0");
    paths.stateDir = qEnvironmentVariable("VESKVPN_STATE_DIR", QStringLiteral("/var/lib/veskvpn"));
    paths.runDir = qEnvironmentVariable("VESKVPN_RUN_DIR", QStringLiteral("/run/veskvpn"));
    return paths;
}

bool TunnelPaths::isValidInterfaceName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    return form.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

QString ownExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

} // namespace vesk::host
