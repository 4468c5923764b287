#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk::host {

inline constexpr qint64 kMaxConfigBytes = 64 * 1024;

// Opens a configuration for reading without following a link as its last
// component and without blocking (a FIFO would hold the reader forever).
// -1 when it cannot be opened.
int openConfigFile(const QString &path);

// Reads and closes what openConfigFile opened: a regular file owned by
// `owner`, at most kMaxConfigBytes; with `othersMayNotWrite`, refused when its
// group or anyone else may change it. The error says why without quoting the
// file, and names the owner as `ownerName`.
std::optional<QByteArray> readConfigFile(
    int fd, uid_t owner, const QString &ownerName, bool othersMayNotWrite, QString *error);

} // namespace vesk::host
