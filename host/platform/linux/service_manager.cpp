/*
 * Picks the service manager: direct mode when the environment variable is exactly "direct",
 * otherwise systemd if its runtime directory exists. Any other value leaves the choice to that
 * check.
 */
#include "service_manager.h"

#include "direct_service_manager.h"
#include "systemd_service_manager.h"

#include <QFileInfo>

namespace vesk::host {

bool TunnelServiceManager::systemdRuns()
{
    if (qEnvironmentVariable("VESKVPN_SERVICE_MANAGER") == QLatin1String("direct"))
        return false;
    return QFileInfo(QStringLiteral("/run/systemd/system/")).isDir();
}

std::unique_ptr<TunnelServiceManager> TunnelServiceManager::forThisSystem(const TunnelPaths &paths)
{
    if (systemdRuns())
        return std::make_unique<SystemdServiceManager>();
    return std::make_unique<DirectServiceManager>(paths);
}

} // namespace vesk::host
