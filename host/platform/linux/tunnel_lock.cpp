/*
 * Keeps a pid file whose flock says whether a tunnel lives and whose text says how far it got. The
 * owner goes through acquire(), markRunning() and release(), rewriting the text each time. The
 * static methods look from outside: they probe the lock first and trust the text only while it is
 * held. Once the lock is free, just the file's size matters: empty means a clean end.
 */
#include "tunnel_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

namespace {

// Reads the pid file if its lock is held by someone else.
std::optional<QByteArray> heldContent(const TunnelPaths &paths)
{
    const int fd = ::open(QFile::encodeName(paths.pidFile()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // A shared lock fails only against an exclusive one, so several onlookers do not take each
    // other for the tunnel.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
        return std::nullopt; // nobody holds it
    }
    QByteArray content(128, '\0');
    const ssize_t n = ::pread(fd, content.data(), static_cast<size_t>(content.size()), 0);
    ::close(fd);
    // A failed read gives empty content, not nullopt: the lock is still held.
    content.resize(n > 0 ? n : 0);
    return content;
}

} // namespace

TunnelLock::~TunnelLock()
{
    release();
}

bool TunnelLock::acquire(bool *leftovers)
{
    // No O_TRUNC: the last run's text must survive until its size is checked.
    m_fd = ::open(QFile::encodeName(m_paths.pidFile()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    ::fchmod(m_fd, 0644);
    struct stat info
    {
    };
    // Must come before write(), which fills the file. A failed fstat counts as leftovers.
    m_leftovers = ::fstat(m_fd, &info) != 0 || info.st_size > 0;
    if (leftovers)
        *leftovers = m_leftovers;
    write(QByteArray::number(::getpid()) + "\nstarting\n");
    return true;
}

void TunnelLock::markRunning()
{
    write(QByteArray::number(::getpid()) + "\nrunning\n");
}

void TunnelLock::release(End end)
{
    if (m_fd < 0)
        return;
    // Even a clean end keeps the mark while earlier leftovers remain, as when the configuration is
    // refused before they are cleared.
    if (end == End::Clean && !m_leftovers)
        ::ftruncate(m_fd, 0);
    else
        write(QByteArray::number(::getpid()) + "\nended uncleanly\n");
    ::close(m_fd); // releases the lock
    // Makes the destructor's release() do nothing after an explicit one.
    m_fd = -1;
}

void TunnelLock::write(const QByteArray &content)
{
    if (m_fd < 0)
        return;
    ::ftruncate(m_fd, 0);
    ::pwrite(m_fd, content.constData(), static_cast<size_t>(content.size()), 0);
}

TunnelLock::State TunnelLock::state(const TunnelPaths &paths)
{
    const auto content = heldContent(paths);
    if (!content)
        return State::Absent;
    // Any other text, even the empty file between truncating and writing, reads as Starting.
    return content->contains("\nrunning\n") ? State::Running : State::Starting;
}

bool TunnelLock::lastRunEndedCleanly(const TunnelPaths &paths)
{
    if (heldContent(paths))
        return false;
    struct stat info
    {
    };
    // A missing file counts as a clean end.
    return ::stat(QFile::encodeName(paths.pidFile()).constData(), &info) != 0 || info.st_size == 0;
}

void TunnelLock::forgetLeftovers(const TunnelPaths &paths)
{
    const int fd = ::open(QFile::encodeName(paths.pidFile()).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::ftruncate(fd, 0);
    ::close(fd);
}

std::optional<pid_t> TunnelLock::holder(const TunnelPaths &paths)
{
    const auto content = heldContent(paths);
    if (!content)
        return std::nullopt;
    bool ok = false;
    // "1234\nrunning\n" has its first newline at 4, so "1234" is parsed.
    const pid_t pid = static_cast<pid_t>(content->left(content->indexOf('\n')).toInt(&ok));
    return ok && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

} // namespace vesk::host
