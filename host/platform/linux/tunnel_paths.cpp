/*
 * Settles the tunnel's interface name and directories, and creates or opens folders and files only
 * when they belong to the running user. Names and paths start from fixed defaults that environment
 * variables may override. The folder and file functions check the opened descriptor instead of the
 * path, so what was checked is also what gets used.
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

TunnelPaths TunnelPaths::systemDefaults()
{
    TunnelPaths paths;
    paths.interfaceName = QStringLiteral("veskvpn0");
    paths.stateDir = QStringLiteral("/var/lib/veskvpn");
    paths.runDir = QStringLiteral("/run/veskvpn");
    return paths;
}

TunnelPaths TunnelPaths::fromEnvironment()
{
    TunnelPaths paths = systemDefaults();
    const QString name = qEnvironmentVariable("VESKVPN_INTERFACE", paths.interfaceName);
    // An invalid name is ignored and the default stays; the two directories are taken as given.
    if (isValidInterfaceName(name))
        paths.interfaceName = name;
    paths.stateDir = qEnvironmentVariable("VESKVPN_STATE_DIR", paths.stateDir);
    paths.runDir = qEnvironmentVariable("VESKVPN_RUN_DIR", paths.runDir);
    return paths;
}

bool TunnelPaths::isValidInterfaceName(const QString &name)
{
    // Linux limits interface names to 15 characters plus the terminating zero.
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
    // Parents made here get default permissions; `mode` applies to the last folder only.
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
    // mkdir's mode is cut by the umask and an existing folder may have another, so it is set again
    // here.
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ours;
}

int openOwnFile(const QString &path, int flags, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    const auto openOurs = [&](int extra) {
        // O_NONBLOCK keeps the open from hanging on a FIFO placed at this path.
        const int fd = ::open(name.constData(), flags | extra | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
        if (fd < 0)
            return -1;
        struct stat info
        {
        };
        // A second hard link would mean that changing this file also changes one known under
        // another name.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1
            || ::fchmod(fd, mode) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // An acceptable existing file is kept with its content, which TunnelLock::acquire needs to
    // detect leftovers. Otherwise it is unlinked, and O_EXCL makes the second try fail if
    // something reappeared meanwhile.
    int fd = openOurs(0);
    if (fd < 0 && ::unlink(name.constData()) == 0)
        fd = openOurs(O_EXCL);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace vesk::host
