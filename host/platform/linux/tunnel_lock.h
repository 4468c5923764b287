#pragma once

#include "tunnel_paths.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk::host {

// The tunnel process holds an exclusive lock on its pid file for as long as
// it lives; the file also says whether the tunnel is up yet. Anyone may look.
class TunnelLock
{
public:
    enum class State { Absent, Starting, Running };

    explicit TunnelLock(TunnelPaths paths) : m_paths(std::move(paths)) { }
    ~TunnelLock();
    TunnelLock(const TunnelLock &) = delete;
    TunnelLock &operator=(const TunnelLock &) = delete;

    // Takes the lock and records our pid; false when another holds it.
    // `leftovers` tells whether the run before us ended without clearing up.
    bool acquire(bool *leftovers = nullptr);
    void markRunning();
    void release();

    // What another process sees.
    static State state(const TunnelPaths &paths);
    // The pid of the holder, when the lock is held.
    static std::optional<pid_t> holder(const TunnelPaths &paths);
    // True when no tunnel holds the lock and the last one cleared its pid file
    // on the way out: nothing can have been left behind.
    static bool lastRunEndedCleanly(const TunnelPaths &paths);

private:
    void write(const QByteArray &content);

    TunnelPaths m_paths;
    int m_fd = -1;
};

} // namespace vesk::host
