#pragma once

#include "tunnel_paths.h"
#include "tunnel_stats.h"

#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk::host {

// The tunnel process holds an exclusive lock on its pid file for as long as
// it lives; the file also says whether the tunnel is up yet. Only root may
// open it: a reader may take the lock too, and whoever held it would keep
// every tunnel from starting. Everyone else learns from a status file beside
// it, which the tunnel publishes while it is up, naming itself so that a
// reader can tell a tunnel that was killed from one that runs.
// The pid file is emptied only by a run that took down everything it set up;
// what a crash, a kill or a dead device left (a kill switch kept on purpose,
// say) stays marked until the remover or the next run has cleaned it up.
class TunnelLock
{
public:
    enum class State { Absent, Starting, Running };
    enum class End { Clean, Unclean };

    explicit TunnelLock(TunnelPaths paths) : m_paths(std::move(paths)) { }
    ~TunnelLock();
    TunnelLock(const TunnelLock &) = delete;
    TunnelLock &operator=(const TunnelLock &) = delete;

    // Takes the lock and records our pid; false when another holds it.
    // `leftovers` tells whether the run before us ended without clearing up;
    // they stay marked until leftoversCleanedUp(), whatever end we declare.
    bool acquire(bool *leftovers = nullptr);
    void leftoversCleanedUp() { m_leftovers = false; }
    // Marks the tunnel up and publishes it; false when the status could not
    // be written (the desktop would then think the tunnel down).
    bool markRunning();
    // Publishes the tunnel's traffic beside its name, replacing the status
    // whole; false when it could not be written (the last one stays).
    bool publishStats(const TunnelStats &stats);
    void release(End end = End::Clean);

    // What any user may know: whether the tunnel published that it is up and
    // its process still lives. Only a status file that nobody but root (or
    // we ourselves) could have written counts.
    static bool publishedRunning(const TunnelPaths &paths);
    // What such a status says of the tunnel's traffic: none when no tunnel
    // runs by the rules above, or while it has published no counters yet.
    static std::optional<TunnelStats> publishedStats(const TunnelPaths &paths);

    // What another process of root's sees through the lock.
    static State state(const TunnelPaths &paths);
    // The pid of the holder, when the lock is held.
    static std::optional<pid_t> holder(const TunnelPaths &paths);
    // True when no tunnel holds the lock and the last one cleared its pid file
    // on the way out: nothing can have been left behind.
    static bool lastRunEndedCleanly(const TunnelPaths &paths);
    // After the leftovers were cleaned up, when no tunnel holds the lock.
    static void forgetLeftovers(const TunnelPaths &paths);

private:
    void write(const QByteArray &content);
    bool publish(const QByteArray &content);
    void withdrawStatus();

    TunnelPaths m_paths;
    QByteArray m_name; // "<pid> <start time>", the status's first line
    int m_fd = -1;
    bool m_leftovers = false;
};

} // namespace vesk::host
