/*
 * Builds the tunnel's paths from the environment, finds the program's own executable and prepares
 * folders. fromEnvironment() checks just the interface name, falling back to the default for a bad
 * one; the tunnel passes its folders through ensureOwnFolder() before taking the lock.
 */
#include "tunnel_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

TunnelPaths TunnelPaths::fromEnvironment()
{
    TunnelPaths paths;
    const QString name = qEnvironmentVariable("VESKVPN_INTERFACE", QStringLiteral("veskvpn0"));
    paths.interfaceName = isValidInterfaceName(name) ? name : QStringLiteral("veskvpn0");
    paths.stateDir = qEnvironmentVariable("VESKVPN_STATE_DIR", QStringLiteral("/var/lib/veskvpn"));
    paths.runDir = qEnvironmentVariable("VESKVPN_RUN_DIR", QStringLiteral("/run/veskvpn"));
    return paths;
}

bool TunnelPaths::isValidInterfaceName(const QString &name)
{
    // The kernel allows 15 characters plus the closing null.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.-]{1,15}$"));
    return form.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

QString ownExecutablePath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

bool ensureOwnFolder(const QString &path, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    bool made = ::mkdir(name.constData(), mode) == 0;
    // Missing parents are made first, then the folder itself with its own mode.
    if (!made && errno == ENOENT && QDir().mkpath(QFileInfo(path).absolutePath()))
        made = ::mkdir(name.constData(), mode) == 0;
    if (!made && errno != EEXIST)
        return false;
    // Checked and set through the folder itself, never through a link.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // mkdir's mode is cut by the umask: 0755 under 077 gives 0700, which fchmod sets to 0755.
    // Ownership is tested first, so another user's folder keeps its mode.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ours;
}

} // namespace vesk::host
