#pragma once

#include "service_manager.h"

#include <optional>
#include <sys/types.h>

namespace vesk::host {

// The tunnel as a detached process of its own, where no service manager
// runs (containers, CI): started with setsid, found through its pid-file
// lock, stopped with SIGTERM. It does not come back at boot. A start while a
// tunnel of ours runs replaces it: the running one hands over (its kill
// switch stays closed) and a new one starts on the new file. A start counts
// only when the process we started holds the lock, said it is up, and its
// device is.
class DirectServiceManager : public TunnelServiceManager
{
public:
    explicit DirectServiceManager(TunnelPaths paths) : m_paths(std::move(paths)) { }

    bool installAndStart(const QString &configPath) override;
    bool stopAndRemove() override;
    bool isRunning() override;

private:
    static constexpr int kStartTimeoutMs = 15000;
    static constexpr int kHandOverTimeoutMs = 10000;

    // Asks the running tunnel to make way and waits until it has.
    bool handOver() const;

    // The lock's holder is our program (the process we `started`, if given),
    // marked running, and the device is up; logs why not.
    bool tunnelIsUp(std::optional<pid_t> started) const;

    TunnelPaths m_paths;
};

} // namespace vesk::host
