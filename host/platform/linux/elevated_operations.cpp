#include "elevated_operations.h"

#include "host_log.h"
#include "service_manager.h"
#include "tunnel_lock.h"
#include "tunnel_paths.h"
#include "tunnel_runner.h"
#include "wireguard_config.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

namespace {

constexpr qint64 kMaxConfigBytes = 64 * 1024;

// Takes on a user's identity for file access until destroyed.
class ActingAs
{
public:
    explicit ActingAs(uid_t uid)
    {
        if (::geteuid() != 0 || uid == 0)
            return;
        const passwd *entry = ::getpwuid(uid);
        if (!entry)
            return;
        m_switched = ::setegid(entry->pw_gid) == 0 && ::seteuid(uid) == 0;
    }
    ~ActingAs()
    {
        if (m_switched) {
            [[maybe_unused]] const int a = ::seteuid(0);
            [[maybe_unused]] const int b = ::setegid(0);
        }
    }
    bool failedToSwitch(uid_t uid) const { return ::geteuid() == 0 && uid != 0 && !m_switched; }

private:
    bool m_switched = false;
};

bool writeRootOnly(const QString &directory, const QString &file, const QByteArray &content)
{
    if (!QDir().mkpath(directory))
        return false;
    ::chmod(QFile::encodeName(directory).constData(), 0700);
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(content) != content.size())
        return false;
    save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return save.commit();
}

} // namespace

uid_t invokingUser()
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok && ::geteuid() == 0 ? static_cast<uid_t>(uid) : ::getuid();
}

std::optional<QByteArray> readFileAsUser(const QString &path, uid_t uid, qint64 maxBytes, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!path.startsWith(u'/'))
        return fail(QStringLiteral("the configuration path is not absolute"));
    int fd = -1;
    {
        ActingAs user(uid);
        if (user.failedToSwitch(uid))
            return fail(QStringLiteral("cannot take on the invoking user's rights"));
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd < 0)
        return fail(QStringLiteral("cannot open the configuration as the invoking user (or it is a link)"));
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("the configuration is not a regular file"));
    }
    if (info.st_uid != uid) {
        ::close(fd);
        return fail(QStringLiteral("the configuration does not belong to the invoking user"));
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        return fail(QStringLiteral("the configuration is larger than %1 bytes").arg(maxBytes));
    }
    QByteArray content(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
    qsizetype total = 0;
    while (total < content.size()) {
        const ssize_t n = ::read(fd, content.data() + total, static_cast<size_t>(content.size() - total));
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    content.truncate(total);
    return content;
}

bool InstallAndStartTunnel(const QString &userConfigPath)
{
    ::umask(077);
    QString error;
    const auto bytes = readFileAsUser(userConfigPath, invokingUser(), kMaxConfigBytes, &error);
    if (!bytes) {
        hostLog(QStringLiteral("InstallAndStartTunnel: ") + error);
        return false;
    }
    WireGuardConfig config;
    try {
        config = WireGuardConfig::parse(*bytes);
    } catch (const ConfigError &e) {
        hostLog(QStringLiteral("InstallAndStartTunnel: configuration refused: ") + QString::fromUtf8(e.what()));
        return false;
    }
    const TunnelPaths paths = TunnelPaths::fromEnvironment();
    if (!writeRootOnly(paths.stateDir, paths.configFile(), config.canonical())) {
        hostLog(QStringLiteral("InstallAndStartTunnel: writing %1 failed").arg(paths.configFile()));
        return false;
    }
    return TunnelServiceManager::forThisSystem(paths)->installAndStart(paths.configFile());
}

bool StopAndRemoveTunnel()
{
    const TunnelPaths paths = TunnelPaths::fromEnvironment();
    const bool removed = TunnelServiceManager::forThisSystem(paths)->stopAndRemove();
    // Whatever a crashed or killed tunnel left stays no longer.
    if (!TunnelLock::lastRunEndedCleanly(paths))
        CleanUpTunnelLeftovers(paths, true);
    return removed;
}

} // namespace vesk::host
