/*
 * Saves a configuration as a private file, replacing an earlier one in a single step. writeNow
 * checks the target, fills a temporary file in the same folder, checks the target again and
 * renames the temporary file over it, so the target's name does not show a half-written file.
 * write runs the same work on the global thread pool and hands its outcome, including an
 * exception, back to the awaiting coroutine through a future.
 */
#include "config_export_service.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QStandardPaths>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

ConfigExportError::ConfigExportError(const QString &what) : std::runtime_error(what.toStdString())
{
}

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Refuses whatever is at `path` unless it is nothing or a regular file.
void checkTarget(const QByteArray &path, const QString &shown)
{
    // lstat describes a link itself instead of what it points to; with stat the symbolic link test
    // below could not succeed.
    struct stat existing
    {
    };
    if (::lstat(path.constData(), &existing) != 0) {
        // ENOENT also covers a missing folder; that case is reported later, when the temporary
        // file cannot be created.
        if (errno == ENOENT)
            return;
        throw ConfigExportError(QStringLiteral("cannot inspect %1: %2").arg(shown, systemError(errno)));
    }
    if (S_ISLNK(existing.st_mode))
        throw ConfigExportError(QStringLiteral("%1 is a symbolic link; it was left as it is").arg(shown));
    if (!S_ISREG(existing.st_mode))
        throw ConfigExportError(QStringLiteral("%1 exists and is not a regular file").arg(shown));
}

void writeAll(int fd, const QByteArray &bytes, const QString &shown)
{
    // write() may take fewer bytes than asked, so the loop goes on from the count reached so far;
    // a call interrupted by a signal is repeated. Empty input writes nothing and succeeds.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw ConfigExportError(QStringLiteral("writing %1 failed: %2").arg(shown, systemError(errno)));
        written += n;
    }
}

} // namespace

QString ConfigExportService::defaultTarget()
{
    // The folder counts as a desktop only if it exists and is not the home folder itself; without
    // ~/Desktop the result is ~/veskvpn.conf.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString home = QDir::homePath();
    // Qt names ~/Desktop even where no such folder exists.
    const bool hasDesktop
        = !desktop.isEmpty() && QFileInfo(desktop).isDir() && QDir::cleanPath(desktop) != QDir::cleanPath(home);
    return QDir(hasDesktop ? desktop : home).filePath(QString::fromLatin1(kFileName));
}

void ConfigExportService::writeNow(const QString &path, const QByteArray &config)
{
    const QByteArray target = QFile::encodeName(path);
    checkTarget(target, path);
    const QString folder = QFileInfo(path).absolutePath();
    // It sits in the target's folder because rename() cannot move a file between file systems.
    // mkostemp replaces the X's in this buffer, so afterwards it holds the real name that unlink
    // and rename need.
    QByteArray temporary = QFile::encodeName(QDir(folder).filePath(QStringLiteral(".veskvpn.conf.XXXXXX")));
    // mkostemp creates the file new (O_EXCL) and 0600.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw ConfigExportError(QStringLiteral("cannot create a file in %1: %2").arg(folder, systemError(errno)));
    try {
        // Sets the mode to exactly 0600 before any content is written, whatever the process's
        // umask took away at creation.
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            throw ConfigExportError(QStringLiteral("cannot restrict %1: %2").arg(path, systemError(errno)));
        writeAll(fd, config, path);
        // The content must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an empty or partial file.
        if (::fsync(fd) != 0)
            throw ConfigExportError(QStringLiteral("writing %1 failed: %2").arg(path, systemError(errno)));
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.constData());
            throw ConfigExportError(QStringLiteral("writing %1 failed: %2").arg(path, systemError(error)));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    // Checked again just before the swap; rename() itself replaces a link
    // rather than writing through it, so a link planted in between is not
    // followed either.
    try {
        checkTarget(target, path);
    } catch (...) {
        ::unlink(temporary.constData());
        throw;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        // Saved first, because unlink may overwrite errno and the message would then give the
        // wrong reason.
        const int error = errno;
        ::unlink(temporary.constData());
        throw ConfigExportError(QStringLiteral("cannot save %1: %2").arg(path, systemError(error)));
    }
}

QCoro::Task<> ConfigExportService::write(QString path, QByteArray config)
{
    // Shared because QPromise can be moved but not copied, while the pool's std::function needs a
    // copyable lambda.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // Path and content are captured by value, so the worker does not depend on the coroutine's
    // frame.
    QThreadPool::globalInstance()->start([promise, path, config] {
        try {
            writeNow(path, config);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        // Reached after success and failure alike; without it the awaiting coroutine would not be
        // resumed by the worker.
        promise->finish();
    });
    co_await done;
    // Finished by now: this only raises what the worker stored.
    done.waitForFinished();
}

} // namespace vesk
