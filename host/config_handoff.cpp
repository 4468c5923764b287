/*
 * Writes the bytes to a temporary file in a private folder, then renames it over the final name,
 * so a reader finds either the previous file or the complete new one. The create, rename and
 * unlink calls go through one folder descriptor, which keeps them in the folder that was checked.
 */
#include "config_handoff.h"

#include "private_folder.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

namespace {

class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) { }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, so each round continues from the offset
        // reached.
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

bool writeConfigHandOff(const QString &directory, const QString &name, const QByteArray &bytes)
{
    if (directory.isEmpty())
        return false;
    const Descriptor folder(channel::openPrivateFolder(directory, channel::PrivateFolderUse::Create));
    if (folder.get() < 0)
        return false;

    QByteArray temporary;
    int fd = -1;
    // Only a name already taken (EEXIST) earns another random name, up to eight in all.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temporary
            = '.' + QFile::encodeName(name) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(folder.get(), temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The umask can remove bits from the mode given to openat; fchmod sets exactly 0600.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes);
    // Closes even after a failed write, and counts its own error, since close can report a delayed
    // write failure.
    const bool closed = ::close(fd) == 0;
    if (written && closed
        && ::renameat(folder.get(), temporary.constData(), folder.get(), QFile::encodeName(name).constData()) == 0)
        return true;
    ::unlinkat(folder.get(), temporary.constData(), 0);
    return false;
}

} // namespace vesk::host
