/*
 * Turns starting the program at login on or off by writing or removing one desktop entry in the
 * user's autostart folder. The file itself is the only record: isEnabled() looks for it each time.
 * All three operations get a checked folder descriptor from openFolder() and then name files
 * relative to it, so the folder that was checked is the one used even if its path changes
 * meanwhile. enable() writes a temporary file and renames it, so a reader finds the old entry or
 * the complete new one.
 */
#include "autostart_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString userConfigHome()
{
    // The base directory specification ignores a relative value.
    const QString fromEnvironment = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable reads as an empty text, which is not absolute either, so it also leads to
    // the default.
    if (QDir::isAbsolutePath(fromEnvironment))
        return fromEnvironment;
    return QDir::homePath() + QStringLiteral("/.config");
}

// A line break in a path would end its line in the entry and begin a key of its own; entryText()
// therefore refuses such paths instead of escaping them.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

// A value of type string in a desktop entry: a backslash is written twice.
QString escapedString(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"));
}

// One quoted argument of the Exec key: the characters that are special
// inside the quotes get a backslash, a % is doubled (field codes), and the
// whole is then a string value.
QString execArgument(QString text)
{
    QString quoted;
    for (const QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // The order matters: quoting comes first, then the string rule doubles every backslash,
    // including those just added. A $ ends up as \\$, a backslash in the path as four, and 100% as
    // 100%%.
    return escapedString(u'"' + quoted + u'"');
}

// Owns one descriptor and closes it on every way out, exceptions included. A negative value means
// none; copying is barred because two owners would close the same number twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

void makeFolder(const QString &path)
{
    // Makes only the last part of the path, so its parent must exist. Anything already there under
    // that name is accepted here; openFolder() checks what it is.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        throw AutostartError(QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno)));
}

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of zero counts as failure too, or the loop could spin without progress. A short
        // write is normal and continues from done.
        if (n <= 0)
            throw AutostartError(QStringLiteral("writing the entry failed: %1").arg(errnoText(errno)));
        done += n;
    }
}

} // namespace

AutostartError::AutostartError(const QString &what) : std::runtime_error(what.toStdString())
{
}

// An empty argument selects the default, and the default for the executable needs a
// QCoreApplication to exist already.
AutostartService::AutostartService(QString configHome, QString executable)
    : m_configHome(configHome.isEmpty() ? userConfigHome() : std::move(configHome)),
      m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable))
{
}

QString AutostartService::autostartFolder() const
{
    return m_configHome + QStringLiteral("/autostart");
}

QString AutostartService::entryPath() const
{
    return autostartFolder() + u'/' + QString::fromLatin1(kEntryName);
}

QByteArray AutostartService::entryText(const QString &executable)
{
    if (!QDir::isAbsolutePath(executable) || hasControlCharacter(executable))
        throw AutostartError(QStringLiteral("the program's path cannot go into a desktop entry"));
    // The path appears in two forms: Exec takes a quoted command line, TryExec a plain string. All
    // three values go into one arg() call, so a "%1" inside the path is not taken for a
    // placeholder.
    const QString text
        = QStringLiteral("[Desktop Entry]\n"
                         "Type=Application\n"
                         "Name=Vesk VPN\n"
                         "Comment=Start Vesk VPN at login\n"
                         "Exec=%1 %2\n"
                         // Once the program is uninstalled the entry is skipped.
                         "TryExec=%3\n"
                         "Icon=veskvpn\n"
                         "Terminal=false\n"
                         "NoDisplay=true\n"
                         "X-GNOME-Autostart-enabled=true\n")
              .arg(execArgument(executable), QString::fromLatin1(kStartMinimizedOption), escapedString(executable));
    return text.toUtf8();
}

// The autostart folder, opened without following a link in its place and
// checked to be this user's.
int AutostartService::openFolder(bool create) const
{
    if (create) {
        // Parent first, since makeFolder() creates one level only.
        makeFolder(m_configHome);
        makeFolder(autostartFolder());
    }
    const QByteArray path = QFile::encodeName(autostartFolder());
    // O_NOFOLLOW covers only the last part of the path, so a configuration directory that is
    // itself reached through a link still works.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // When only looking, a missing folder is an ordinary answer, given as -1; other failures
        // throw.
        if (!create && errno == ENOENT)
            return -1;
        throw AutostartError(QStringLiteral("cannot open %1: %2").arg(autostartFolder(), errnoText(errno)));
    }
    struct stat info
    {
    };
    // Closed by hand on this path because the caller's FileDescriptor takes ownership only once
    // the function has returned.
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(fd);
        throw AutostartError(QStringLiteral("%1 is not a folder of this user's").arg(autostartFolder()));
    }
    return fd;
}

bool AutostartService::isEnabled() const
{
    try {
        const FileDescriptor folder(openFolder(false));
        if (folder.get() < 0)
            return false;
        struct stat info
        {
        };
        // Only a regular file counts; a link under the entry's name gives false, as does a folder.
        // The contents are not read.
        return ::fstatat(folder.get(), kEntryName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    } catch (const AutostartError &) {
        return false;
    }
}

void AutostartService::enable()
{
    // Composed before anything on disk is touched, so an unusable path throws without leaving a
    // new folder behind.
    const QByteArray text = entryText(m_executable);
    const FileDescriptor folder(openFolder(true));
    // Placed in the same folder as the entry because a rename cannot cross file systems. Should
    // the random name be taken, O_EXCL makes the open fail instead of reusing the file.
    const QByteArray temporary
        = ".veskvpn.desktop." + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
    const FileDescriptor file(
        ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0)
        throw AutostartError(QStringLiteral("cannot create the entry: %1").arg(errnoText(errno)));
    try {
        writeAll(file.get(), text);
        // Flushed before the rename, so that after a crash the entry's name does not lead to
        // contents that never reached the disk.
        if (::fsync(file.get()) != 0)
            throw AutostartError(QStringLiteral("writing the entry failed: %1").arg(errnoText(errno)));
        // rename() replaces whatever has the entry's name, a link included,
        // without following it.
        if (::renameat(folder.get(), temporary.constData(), folder.get(), kEntryName) != 0)
            throw AutostartError(QStringLiteral("cannot put the entry in place: %1").arg(errnoText(errno)));
    } catch (...) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        throw;
    }
}

void AutostartService::disable()
{
    const FileDescriptor folder(openFolder(false));
    // A missing folder, like a missing entry below, means there is nothing to switch off and
    // counts as success.
    if (folder.get() < 0)
        return;
    if (::unlinkat(folder.get(), kEntryName, 0) != 0 && errno != ENOENT)
        throw AutostartError(QStringLiteral("cannot remove %1: %2").arg(entryPath(), errnoText(errno)));
}

} // namespace vesk
