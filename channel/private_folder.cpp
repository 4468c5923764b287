/*
 * Finds this user's own working folder from the environment, falling back to the account database,
 * and opens it with ownership and permission checks. The path functions create nothing and return
 * an empty string when no usable base exists, which openPrivateFolder() turns into a failure.
 * Callers that go on to use the folder should work through the returned descriptor, because the
 * checks hold for that and not for the path.
 */
#include "private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::channel {

namespace {

constexpr mode_t kFolderMode = 0700;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString absoluteFromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    // A relative value counts as unset. cleanPath also drops a trailing slash, with which lstat
    // would follow a link instead of seeing it.
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

QString homeFolder()
{
    const QString home = absoluteFromEnvironment("HOME");
    if (!home.isEmpty())
        return home;
    // Without $HOME, the account's own; never the root folder.
    if (const passwd *account = ::getpwuid(::geteuid()); account && account->pw_dir && account->pw_dir[0] == '/')
        return QDir::cleanPath(QFile::decodeName(account->pw_dir));
    return {};
}

} // namespace

QString sessionRuntimeFolder()
{
    const QString runtime = absoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    struct stat info
    {
    };
    // A link fails S_ISDIR because lstat does not follow it. A mode of 0750 leaves 050 under the
    // mask and is refused too, so runtimeFolder() falls back to the cache.
    if (::lstat(QFile::encodeName(runtime).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return {};
    return runtime;
}

QString runtimeFolder()
{
    const QString runtime = sessionRuntimeFolder();
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/veskvpn");
    QString cache = absoluteFromEnvironment("XDG_CACHE_HOME");
    if (cache.isEmpty()) {
        const QString home = homeFolder();
        if (home.isEmpty())
            return {};
        cache = home + QStringLiteral("/.cache");
    }
    return cache + QStringLiteral("/veskvpn/run");
}

int openPrivateFolder(const QString &folder, PrivateFolderUse use, QString *problem)
{
    const auto fail = [problem](const QString &why) {
        if (problem)
            *problem = why;
        return -1;
    };
    if (!QDir::isAbsolutePath(folder))
        return fail(QStringLiteral("no private folder (no runtime or home folder)"));
    const QByteArray path = QFile::encodeName(folder);
    // The result of mkdir decides nothing by itself: an existing folder is expected, and a real
    // failure surfaces in the open below. Only a missing parent (ENOENT) leads to a second try.
    if (use != PrivateFolderUse::Check && ::mkdir(path.constData(), kFolderMode) != 0) {
        if (errno == ENOENT && QDir().mkpath(QFileInfo(folder).absolutePath()))
            ::mkdir(path.constData(), kFolderMode);
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP || error == ENOTDIR)
            return fail(QStringLiteral("not a folder of its own (a link or a file)"));
        return fail(systemError(error));
    }
    struct stat info
    {
    };
    // Ownership is tested before the mode, so fchmod is reached only for our own folder. For
    // example, 0755 leaves 055 under the mask: Create refuses it, CreateAndTighten accepts it once
    // fchmod succeeds.
    QString why;
    if (::fstat(fd, &info) != 0)
        why = systemError(errno);
    else if (info.st_uid != ::geteuid())
        why = QStringLiteral("the folder belongs to another user");
    else if ((info.st_mode & 07077) != 0
        && !(use == PrivateFolderUse::CreateAndTighten && ::fchmod(fd, kFolderMode) == 0))
        why = QStringLiteral("the folder is open to other users");
    if (!why.isEmpty()) {
        ::close(fd);
        return fail(why);
    }
    return fd;
}

QString privateFolderProblem(const QString &folder, PrivateFolderUse use)
{
    QString problem;
    const int fd = openPrivateFolder(folder, use, &problem);
    if (fd >= 0)
        ::close(fd);
    return problem;
}

} // namespace vesk::channel
