#include "direct_service_manager.h"

#include "host_log.h"
#include "tunnel_contract.h"
#include "tunnel_lock.h"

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
// with its output in the run folder and a pipe to say when it is up.
pid_t spawnTunnel(const QString &executable, const QString &configPath, const QString &logFile, int readyFd)
{
    const QByteArray exe = QFile::encodeName(executable);
    const QByteArray config = QFile::encodeName(configPath);
    const QByteArray log = QFile::encodeName(logFile);
    const QByteArray readyVar = "VESKVPN_READY_FD=" + QByteArray::number(readyFd);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::setsid();
    if (::fork() != 0)
        ::_exit(0);
    const int devNull = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    ::dup2(devNull, 0);
    if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    ::putenv(const_cast<char *>(readyVar.constData()));
    const char *argv[] = {exe.constData(), channel::tunnel::verb::kService, config.constData(), nullptr};
    ::execv(exe.constData(), const_cast<char *const *>(argv));
    ::_exit(127);
}

// Waits for "READY=1" on the pipe; EOF or time-out mean the start failed.
bool waitForReady(int fd, int timeoutMs)
{
    QByteArray received;
    const QDeadlineTimer deadline(timeoutMs);
    while (!received.contains("READY=1")) {
        pollfd watch {fd, POLLIN, 0};
        const int ready = ::poll(&watch, 1, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        if (ready <= 0)
            return false;
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        received.append(buffer, n);
    }
    return true;
}

bool isOurExecutable(pid_t pid)
{
    QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    running.remove(QStringLiteral(" (deleted)"));
    return !running.isEmpty() && running == ownExecutablePath();
}

} // namespace

bool DirectServiceManager::installAndStart(const QString &configPath)
{
    if (TunnelLock::state(m_paths) != TunnelLock::State::Absent)
        return true; // running (or coming up) already: not restarted
    const QString executable = ownExecutablePath();
    if (executable.isEmpty()) {
        hostLog(QStringLiteral("InstallAndStartTunnel: could not resolve exe path"));
        return false;
    }
    if (!ensureOwnFolder(m_paths.runDir, TunnelPaths::kRunDirMode)) {
        hostLog(QStringLiteral("InstallAndStartTunnel: %1 is not a folder of ours").arg(m_paths.runDir));
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    ::fcntl(pipeFds[1], F_SETFD, 0); // the tunnel inherits the write end
    const pid_t child = spawnTunnel(executable, configPath, m_paths.logFile(), pipeFds[1]);
    ::close(pipeFds[1]);
    if (child > 0)
        ::waitpid(child, nullptr, 0); // the intermediate process exits at once
    const bool ready = child > 0 && waitForReady(pipeFds[0], 15000);
    ::close(pipeFds[0]);
    if (!ready)
        hostLog(QStringLiteral("InstallAndStartTunnel: the tunnel did not come up; see ") + m_paths.logFile());
    return ready;
}

bool DirectServiceManager::stopAndRemove()
{
    const auto pid = TunnelLock::holder(m_paths);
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
    return TunnelLock::state(m_paths) == TunnelLock::State::Running;
}

} // namespace vesk::host
