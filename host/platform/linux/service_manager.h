#pragma once

#include "tunnel_paths.h"

#include <QString>

#include <memory>

namespace vesk::host {

// Installs, starts, stops and removes the tunnel service. An install while
// the service runs replaces it on the new file without opening the kill
// switch in between; removing a service that is not there succeeds quietly;
// "starting" counts as not running.
class TunnelServiceManager
{
public:
    virtual ~TunnelServiceManager() = default;

    virtual bool installAndStart(const QString &configPath) = 0;
    virtual bool stopAndRemove() = 0;
    virtual bool isRunning() = 0;

    // systemd when it is PID 1 (as sd_booted() decides), else the direct
    // mode; VESKVPN_SERVICE_MANAGER=direct forces the latter.
    static std::unique_ptr<TunnelServiceManager> forThisSystem(const TunnelPaths &paths);
    static bool systemdRuns();
};

} // namespace vesk::host
