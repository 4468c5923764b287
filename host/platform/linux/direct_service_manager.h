#pragma once

#include "service_manager.h"

namespace vesk::host {

// The tunnel as a detached process of its own, where no service manager
// runs (containers, CI): started with setsid, found through its pid-file
// lock, stopped with SIGTERM. It does not come back at boot.
class DirectServiceManager : public TunnelServiceManager
{
public:
    explicit DirectServiceManager(TunnelPaths paths) : m_paths(std::move(paths)) { }

    bool installAndStart(const QString &configPath) override;
    bool stopAndRemove() override;
    bool isRunning() override;

private:
    TunnelPaths m_paths;
};

} // namespace vesk::host
