/*
 * Opens a configuration and reads it whole after checking the open descriptor, so checks and
 * content concern the same file even if the path is replaced in between. readConfigFile takes over
 * the descriptor and closes it on success and on refusal alike.
 */
#include "config_file.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

int openConfigFile(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

std::optional<QByteArray> readConfigFile(
    int fd, uid_t owner, const QString &ownerName, bool othersMayNotWrite, QString *error)
{
    const auto fail = [fd, error](const QString &why) -> std::optional<QByteArray> {
        ::close(fd);
        if (error)
            *error = why;
        return std::nullopt;
    };
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(QStringLiteral("the configuration is not a regular file"));
    if (info.st_uid != owner)
        return fail(QStringLiteral("the configuration does not belong to ") + ownerName);
    // Either write bit is enough to refuse: 0620 and 0602 fail, 0644 passes.
    if (othersMayNotWrite && (info.st_mode & (S_IWGRP | S_IWOTH)))
        return fail(QStringLiteral("the configuration may be changed by others than ") + ownerName);
    if (info.st_size > kMaxConfigBytes)
        return fail(QStringLiteral("the configuration is larger than %1 bytes").arg(kMaxConfigBytes));
    // One byte more than allowed tells a file that grew after fstat.
    QByteArray content(kMaxConfigBytes + 1, Qt::Uninitialized);
    qsizetype total = 0;
    // The buffer holds 65537 bytes, which bounds the loop even if the file keeps growing.
    while (total < content.size()) {
        const ssize_t n = ::read(fd, content.data() + total, static_cast<size_t>(content.size() - total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += n;
    }
    // Exactly 65536 bytes are accepted; the extra byte makes it too large.
    if (total > kMaxConfigBytes)
        return fail(QStringLiteral("the configuration is larger than %1 bytes").arg(kMaxConfigBytes));
    ::close(fd);
    content.truncate(total);
    return content;
}

} // namespace vesk::host
