#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <stdexcept>

namespace vesk {

class ConfigExportError : public std::runtime_error
{
public:
    explicit ConfigExportError(const QString &what);
};

// Writes the WireGuard configuration for the user's own WireGuard app. The
// file holds the device's private key, so it is the user's alone (0600),
// and it is never written through a link: a symbolic link (or anything but
// a regular file) already at the target is refused, and a regular file is
// replaced in one step by renaming a fresh file over it.
class ConfigExportService
{
public:
    static constexpr auto kFileName = "veskvpn.conf";

    // The desktop folder when there is one, else the home folder.
    static QString defaultTarget();

    // Writes `config` to `path` on a worker thread; throws
    // ConfigExportError saying why it could not.
    static QCoro::Task<> write(QString path, QByteArray config);
    // The same, on the calling thread.
    static void writeNow(const QString &path, const QByteArray &config);
};

} // namespace vesk
