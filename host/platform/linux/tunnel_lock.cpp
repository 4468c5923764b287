#include "tunnel_lock.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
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

// A name and three counters of at most 19 digits each fit well inside.
constexpr qsizetype kMaxStatusBytes = 160;

// When the process started, in clock ticks since boot (field 22 of its stat
// line): with the pid, it names one process for the whole uptime, where a
// pid alone may since have gone to another. Nothing for a process that has
// ended, even while its parent has yet to collect it (a zombie).
std::optional<QByteArray> liveStartTimeOf(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name in parentheses may hold spaces and parentheses too.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(end + 2).split(' ');
    if (fields.size() < 20 || fields.at(19).isEmpty() || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    return fields.at(19);
}

// Root's or our own, and nobody else may change it.
bool trustedOwnerAndMode(const struct stat &info)
{
    return (info.st_uid == 0 || info.st_uid == ::geteuid()) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

TunnelLock::~TunnelLock()
{
    release();
}

bool TunnelLock::acquire(bool *leftovers)
{
    m_fd = openOwnFile(m_paths.pidFile(), O_RDWR, 0600);
    if (m_fd < 0)
        return false;
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    withdrawStatus(); // an earlier run's, killed before it could
    struct stat info
    {
    };
    m_leftovers = ::fstat(m_fd, &info) != 0 || info.st_size > 0;
    if (leftovers)
        *leftovers = m_leftovers;
    write(QByteArray::number(::getpid()) + "\nstarting\n");
    return true;
}

bool TunnelLock::markRunning()
{
    write(QByteArray::number(::getpid()) + "\nrunning\n");
    const auto started = liveStartTimeOf(::getpid());
    if (!started)
        return false;
    m_name = QByteArray::number(::getpid()) + ' ' + *started;
    return publish(m_name + '\n');
}

bool TunnelLock::publishStats(const TunnelStats &stats)
{
    if (m_name.isEmpty())
        return false; // not up yet: nothing to publish beside
    return publish(m_name + '\n' + QByteArray::number(stats.rxBytes) + ' ' + QByteArray::number(stats.txBytes) + ' '
        + QByteArray::number(stats.lastHandshake) + '\n');
}

bool TunnelLock::publish(const QByteArray &content)
{
    // Whole or not at all, in place by rename: a reader never sees half.
    QSaveFile status(m_paths.statusFile());
    return status.open(QIODevice::WriteOnly) && status.write(content) == content.size()
        && status.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther)
        && status.commit();
}

void TunnelLock::withdrawStatus()
{
    ::unlink(QFile::encodeName(m_paths.statusFile()).constData());
}

void TunnelLock::release(End end)
{
    if (m_fd < 0)
        return;
    withdrawStatus();
    m_name.clear();
    if (end == End::Clean && !m_leftovers)
        ::ftruncate(m_fd, 0);
    else
        write(QByteArray::number(::getpid()) + "\nended uncleanly\n");
    ::close(m_fd); // releases the lock
    m_fd = -1;
}

void TunnelLock::write(const QByteArray &content)
{
    if (m_fd < 0)
        return;
    ::ftruncate(m_fd, 0);
    ::pwrite(m_fd, content.constData(), static_cast<size_t>(content.size()), 0);
}

namespace {

// The lines of the published status, when it may be believed: a file of
// root's (or ours) in a folder of root's (or ours) that nobody else could
// have written, whose first line names a process that still lives.
std::optional<QList<QByteArray>> believedStatus(const TunnelPaths &paths)
{
    struct stat folder
    {
    };
    if (::lstat(QFile::encodeName(paths.runDir).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)
        || !trustedOwnerAndMode(folder))
        return std::nullopt;
    const int fd
        = ::open(QFile::encodeName(paths.statusFile()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {
    };
    QByteArray content(kMaxStatusBytes, '\0');
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && trustedOwnerAndMode(info) && info.st_size < kMaxStatusBytes)
        n = ::pread(fd, content.data(), static_cast<size_t>(content.size()), 0);
    ::close(fd);
    if (n <= 0 || !content.left(n).endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> lines = content.left(n - 1).split('\n');
    if (lines.size() > 2)
        return std::nullopt;
    const QList<QByteArray> name = lines.first().split(' ');
    bool ok = false;
    const int pid = name.size() == 2 ? name.at(0).toInt(&ok) : 0;
    if (!ok || pid <= 0 || liveStartTimeOf(pid) != name.at(1))
        return std::nullopt;
    return lines;
}

// A count as the service writes it: decimal digits only, no sign.
std::optional<qint64> count(const QByteArray &field)
{
    if (field.isEmpty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

bool TunnelLock::publishedRunning(const TunnelPaths &paths)
{
    return believedStatus(paths).has_value();
}

std::optional<TunnelStats> TunnelLock::publishedStats(const TunnelPaths &paths)
{
    const auto lines = believedStatus(paths);
    if (!lines || lines->size() != 2)
        return std::nullopt;
    const QList<QByteArray> fields = lines->at(1).split(' ');
    if (fields.size() != 3)
        return std::nullopt;
    const auto rx = count(fields.at(0)), tx = count(fields.at(1)), handshake = count(fields.at(2));
    if (!rx || !tx || !handshake)
        return std::nullopt;
    return TunnelStats {*rx, *tx, *handshake};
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
