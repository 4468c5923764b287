/*
 * Starts, replaces and stops the tunnel as a detached process, judging its state by the lock found
 * through m_paths instead of a child handle. installAndStart makes a running tunnel hand over,
 * spawns the new one, waits for its word on a pipe and lets tunnelIsUp confirm the lock, its state
 * and the device. The object remembers no pid, so another instance with the same paths can stop
 * what this one started. A pid read from the lock is signalled only after isOurExecutable has
 * matched its program with ours.
 */
#include "direct_service_manager.h"

#include "host_log.h"
#include "tunnel_contract.h"
#include "tunnel_lock.h"
#include "tunnel_runner.h"
#include "wireguard_device.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::host {

namespace {

// The tunnel process, detached from us (new session, reparented to init),
// with its output in `logFd` and a pipe to say when it is up. Returns the
// tunnel's pid, which the intermediate process hands back before it exits.
std::optional<pid_t> spawnTunnel(const QString &executable, const QString &configPath, int logFd, int readyFd)
{
    // These buffers are built before the fork and must outlive the putenv and execv calls below,
    // which use pointers into them.
    const QByteArray exe = QFile::encodeName(executable);
    const QByteArray config = QFile::encodeName(configPath);
    const QByteArray readyVar = "VESKVPN_READY_FD=" + QByteArray::number(readyFd);
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pidPipe[0]);
        ::close(pidPipe[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::setsid();
        // The second fork lets the intermediate process exit at once, so the tunnel is no child of
        // ours to reap, and, not being a session leader, it does not acquire a controlling
        // terminal by opening one.
        const pid_t tunnel = ::fork();
        if (tunnel != 0) {
            // A pid fits into the empty pipe without blocking, so the parent can wait for this
            // process first and read afterwards. If the second fork failed, -1 is sent and the
            // parent's check refuses it.
            [[maybe_unused]] const ssize_t written = ::write(pidPipe[1], &tunnel, sizeof tunnel);
            ::_exit(tunnel > 0 ? 0 : 1);
        }
        // The copies dup2 makes do not inherit close-on-exec, so descriptors 0 to 2 survive execv
        // while this one closes.
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(devNull, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        ::putenv(const_cast<char *>(readyVar.constData()));
        const char *argv[] = {exe.constData(), channel::tunnel::verb::kService, config.constData(), nullptr};
        ::execv(exe.constData(), const_cast<char *const *>(argv));
        ::_exit(127);
    }
    ::close(pidPipe[1]);
    ::waitpid(child, nullptr, 0); // the intermediate process exits at once
    pid_t tunnel = -1;
    const ssize_t n = ::read(pidPipe[0], &tunnel, sizeof tunnel);
    ::close(pidPipe[0]);
    if (n != sizeof tunnel || tunnel <= 0)
        return std::nullopt;
    return tunnel;
}

// Waits for "READY=1" on the pipe; EOF or time-out mean the start failed.
bool waitForReady(int fd, int timeoutMs)
{
    // The message may come in pieces, such as "REA" and then "DY=1", so everything read is kept
    // and searched again.
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (!received.contains("READY=1")) {
        pollfd watch {fd, POLLIN, 0};
        // poll takes a negative time-out as no limit, hence the floor of 0.
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready <= 0)
            return false;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // End of file comes once no process holds the write end any more, which is how a tunnel
        // that dies early is noticed before the time-out.
        if (n <= 0)
            return false;
        received.append(buffer, n);
    }
    return true;
}

// Compares the path of the program behind `pid` with our own. Linux appends " (deleted)" to the
// link when the file was unlinked, as when an upgrade replaces it, so a tunnel still running the
// old file counts as ours. A pid that is gone gives an empty target and false.
bool isOurExecutable(pid_t pid)
{
    QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    running.remove(QStringLiteral(" (deleted)"));
    return !running.isEmpty() && running == ownExecutablePath();
}

} // namespace

bool DirectServiceManager::installAndStart(const QString &configPath)
{
    const QString executable = ownExecutablePath();
    if (executable.isEmpty()) {
        hostLog(QStringLiteral("InstallAndStartTunnel: could not resolve exe path"));
        return false;
    }
    for (const auto &[folder, mode] : {std::pair {m_paths.runDir, TunnelPaths::kRunDirMode},
             std::pair {m_paths.lockDir(), TunnelPaths::kLockDirMode}}) {
        if (!ensureOwnFolder(folder, mode)) {
            hostLog(QStringLiteral("InstallAndStartTunnel: %1 is not a folder of ours").arg(folder));
            return false;
        }
    }
    if (TunnelLock::state(m_paths) != TunnelLock::State::Absent) {
        // Running (or coming up) already: replaced by a tunnel on the new
        // file, but only a tunnel of ours that is up is asked to hand over.
        // Ours names itself in the lock file as soon as it holds the lock; a
        // holder that does not is not waited for.
        const QDeadlineTimer deadline(kStartTimeoutMs);
        const QDeadlineTimer named(1000);
        // A holder that is our program is waited for until the 15 s deadline, an unnamed one for 1
        // s, and another program ends the wait at once.
        while (TunnelLock::state(m_paths) == TunnelLock::State::Starting && !deadline.hasExpired()) {
            const auto holder = TunnelLock::holder(m_paths);
            if (holder ? !isOurExecutable(*holder) : named.hasExpired())
                break;
            QThread::msleep(10);
        }
        // The order matters: handOver sends its signal only after tunnelIsUp has found a running
        // tunnel of ours with its device up.
        if (!tunnelIsUp(std::nullopt) || !handOver())
            return false;
    }
    const int logFd = openOwnFile(m_paths.logFile(), O_WRONLY | O_APPEND, 0600);
    if (logFd < 0) {
        hostLog(QStringLiteral("InstallAndStartTunnel: cannot open %1 as a file of ours").arg(m_paths.logFile()));
        return false;
    }
    // Both ends start as close-on-exec and only the write end loses the flag, so the tunnel does
    // not inherit the read end.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        ::close(logFd);
        return false;
    }
    ::fcntl(pipeFds[1], F_SETFD, 0); // the tunnel inherits the write end
    // fork keeps descriptor numbers, so the number passed here is valid in the tunnel too. Our own
    // write end has to be closed before the wait, or end of file could never arrive.
    const auto tunnel = spawnTunnel(executable, configPath, logFd, pipeFds[1]);
    ::close(pipeFds[1]);
    ::close(logFd);
    const bool ready = tunnel && waitForReady(pipeFds[0], kStartTimeoutMs);
    ::close(pipeFds[0]);
    if (!ready) {
        hostLog(QStringLiteral("InstallAndStartTunnel: the tunnel did not come up; see ") + m_paths.logFile());
        return false;
    }
    // The ready message alone is not enough: the lock must also name the very pid that was
    // spawned.
    return tunnelIsUp(tunnel);
}

bool DirectServiceManager::handOver() const
{
    const auto pid = TunnelLock::holder(m_paths);
    if (!pid || !isOurExecutable(*pid) || ::kill(*pid, kHandOverSignal) != 0) {
        hostLog(QStringLiteral("InstallAndStartTunnel: the running tunnel could not be asked to hand over"));
        return false;
    }
    // The running tunnel is not our child, so its end is seen by polling the lock every 5 ms, for
    // up to 10 s.
    const QDeadlineTimer deadline(kHandOverTimeoutMs);
    while (!deadline.hasExpired() && TunnelLock::state(m_paths) != TunnelLock::State::Absent)
        QThread::msleep(5);
    // Read afresh, because the lock may have gone just as the deadline ended the loop.
    if (TunnelLock::state(m_paths) != TunnelLock::State::Absent) {
        hostLog(QStringLiteral("InstallAndStartTunnel: the running tunnel did not hand over in time"));
        return false;
    }
    return true;
}

bool DirectServiceManager::tunnelIsUp(std::optional<pid_t> started) const
{
    const auto holder = TunnelLock::holder(m_paths);
    const auto fail = [](const QString &why) {
        hostLog(QStringLiteral("InstallAndStartTunnel: ") + why);
        return false;
    };
    // If we started 4321 but the lock names 4300, this fails even when 4300 runs our program.
    // Without `started`, any pid running our program will do.
    if (!holder || (started && *holder != *started) || !isOurExecutable(*holder))
        return fail(started ? QStringLiteral("the tunnel we started does not hold the tunnel's lock")
                            : QStringLiteral("the tunnel's lock is held by another program"));
    if (TunnelLock::state(m_paths) != TunnelLock::State::Running)
        return fail(QStringLiteral("the tunnel did not come up in time"));
    // The lock speaks for the process only, so the device is checked separately.
    if (!WireGuardDevice::isUp(m_paths.interfaceName))
        return fail(QStringLiteral("the tunnel runs, but its device %1 is not up").arg(m_paths.interfaceName));
    return true;
}

bool DirectServiceManager::stopAndRemove()
{
    const auto pid = TunnelLock::holder(m_paths);
    // No holder means nothing to stop, so calling this again succeeds.
    if (!pid)
        return true;
    if (!isOurExecutable(*pid)) {
        hostLog(QStringLiteral("StopAndRemoveTunnel: the pid file names another program; not signalling it"));
        return false;
    }
    ::kill(*pid, SIGTERM);
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && TunnelLock::state(m_paths) != TunnelLock::State::Absent)
        QThread::msleep(5);
    if (TunnelLock::state(m_paths) != TunnelLock::State::Absent)
        hostLog(QStringLiteral("StopAndRemoveTunnel: the tunnel did not stop within 10 s"));
    return true;
}

bool DirectServiceManager::isRunning()
{
    // A tunnel still in Starting counts as not running. Unlike tunnelIsUp, this looks at neither
    // the holder's program nor the device.
    return TunnelLock::state(m_paths) == TunnelLock::State::Running;
}

} // namespace vesk::host
