/*
 * Points the system resolver at the tunnel's servers and takes that back, by one of three methods.
 * detect picks the method, apply sets it up and revert undoes it; both must get the same method,
 * since each case undoes only its own kind of change. Two methods hand the work to resolvectl or
 * resolvconf, the third replaces resolv.conf itself. That one keeps its state in a backup file,
 * which restoreLeftover reads back and deletes.
 */
#include "dns_config.h"

#include "command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace vesk::host {

namespace {

// apply adds the record under this name and revert deletes it by the same one, so the two must
// agree.
QString resolvconfName(const TunnelPaths &paths)
{
    return QStringLiteral("tun.") + paths.interfaceName;
}

QByteArray resolvConfText(const QList<IpAddress> &servers, const QStringList &searchDomains)
{
    QByteArray text = "# Written by Vesk VPN while its tunnel is up; restored when it stops.\n";
    for (const IpAddress &server : servers)
        text += "nameserver " + server.toString().toLatin1() + '\n';
    if (!searchDomains.isEmpty())
        text += "search " + searchDomains.join(u' ').toLatin1() + '\n';
    return text;
}

// Replaces the file atomically; where it is a mount point (network namespaces
// bind-mount their own), rewrites it in place instead.
bool writeResolvConf(const QByteArray &content)
{
    const QString path = DnsConfig::resolvConfPath();
    // Lies in the target's own folder, because rename cannot cross file systems.
    const QString temporary = path + QStringLiteral(".veskvpn-new");
    QFile file(temporary);
    // The flush empties QFile's buffer, so that the text is in the file before the rename makes it
    // visible. A short write counts as a failure.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
        && file.flush()) {
        // Sets 0644 whatever the umask, since programs of ordinary users read this file too.
        file.setPermissions(
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        file.close();
        // The rename replaces a symbolic link itself, not the file it points to.
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0)
            return true;
    }
    QFile::remove(temporary);
    QFile inPlace(path);
    return inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate) && inPlace.write(content) == content.size();
}

} // namespace

QString DnsConfig::resolvConfPath()
{
    return QStringLiteral("/etc/resolv.conf");
}

DnsConfig::Method DnsConfig::detect()
{
    // An unknown value falls through to detection.
    const QString forced = qEnvironmentVariable("VESKVPN_DNS_METHOD");
    if (forced == QLatin1String("resolved"))
        return Method::Resolved;
    if (forced == QLatin1String("resolvconf"))
        return Method::Resolvconf;
    if (forced == QLatin1String("file"))
        return Method::File;
    // The socket shows that the service is there, but apply also needs resolvectl; without the
    // tool the next method is tried.
    if (QFileInfo::exists(QStringLiteral("/run/systemd/resolve/io.systemd.Resolve"))
        && !QStandardPaths::findExecutable(QStringLiteral("resolvectl")).isEmpty())
        return Method::Resolved;
    if (!QStandardPaths::findExecutable(QStringLiteral("resolvconf")).isEmpty())
        return Method::Resolvconf;
    return Method::File;
}

bool DnsConfig::apply(
    Method method, const TunnelPaths &paths, const QList<IpAddress> &servers, const QStringList &searchDomains)
{
    if (servers.isEmpty())
        return true; // the configuration names none: leave DNS alone
    switch (method) {
    case Method::Resolved: {
        QStringList dns {QStringLiteral("dns"), paths.interfaceName};
        for (const IpAddress &server : servers)
            dns << server.toString();
        // "~." is a routing domain that matches every name, so lookups are sent to this link.
        const QStringList domain
            = QStringList {QStringLiteral("domain"), paths.interfaceName, QStringLiteral("~.")} + searchDomains;
        return runCommand(QStringLiteral("resolvectl"), dns).ok()
            && runCommand(QStringLiteral("resolvectl"), domain).ok()
            && runCommand(QStringLiteral("resolvectl"),
                {QStringLiteral("default-route"), paths.interfaceName, QStringLiteral("true")})
                   .ok();
    }
    case Method::Resolvconf:
        return runCommand(QStringLiteral("resolvconf"),
            {QStringLiteral("-a"), resolvconfName(paths), QStringLiteral("-m"), QStringLiteral("0"),
                QStringLiteral("-x")},
            resolvConfText(servers, searchDomains))
            .ok();
    case Method::File: {
        // Keep what was there (and whether it was a link) before replacing it.
        const QFileInfo current(resolvConfPath());
        // The first line tells the kind, the old content follows. A link to /run/a gives "link
        // /run/a", then the text read through the link. symLinkTarget is absolute, so a relative
        // link comes back as an absolute one.
        QByteArray backup
            = current.isSymLink() ? "link " + QFile::encodeName(current.symLinkTarget()) + '\n' : "file\n";
        QFile original(resolvConfPath());
        if (original.open(QIODevice::ReadOnly))
            backup += original.readAll();
        // A backup already there is kept: on a second apply the current file is our own text, and
        // saving that would lose the original. QSaveFile puts the backup in place only at commit,
        // so an interrupted write leaves none.
        if (!QFileInfo::exists(paths.resolvBackup())) {
            QSaveFile save(paths.resolvBackup());
            if (!save.open(QIODevice::WriteOnly) || save.write(backup) != backup.size() || !save.commit())
                return false;
        }
        return writeResolvConf(resolvConfText(servers, searchDomains));
    }
    }
    return false;
}

void DnsConfig::revert(Method method, const TunnelPaths &paths)
{
    switch (method) {
    case Method::Resolved:
        runCommand(QStringLiteral("resolvectl"), {QStringLiteral("revert"), paths.interfaceName});
        break;
    case Method::Resolvconf:
        runCommand(QStringLiteral("resolvconf"), {QStringLiteral("-d"), resolvconfName(paths), QStringLiteral("-f")});
        break;
    case Method::File:
        // Does nothing when apply made no backup, for instance because no servers were configured.
        restoreLeftover(paths);
        break;
    }
}

void DnsConfig::restoreLeftover(const TunnelPaths &paths)
{
    QFile backupFile(paths.resolvBackup());
    if (!backupFile.open(QIODevice::ReadOnly))
        return;
    const QByteArray backup = backupFile.readAll();
    backupFile.close();
    const qsizetype newline = backup.indexOf('\n');
    const QByteArray header = backup.left(newline);
    const QByteArray content = newline < 0 ? QByteArray() : backup.mid(newline + 1);
    bool restored = false;
    if (header.startsWith("link ")) {
        const QByteArray target = header.mid(5);
        const QByteArray path = QFile::encodeName(resolvConfPath());
        ::unlink(path.constData());
        // symlink fails where the path still exists, as when a mount point refuses the unlink; the
        // saved content is then written instead.
        restored = ::symlink(target.constData(), path.constData()) == 0;
        if (!restored)
            restored = writeResolvConf(content);
    } else {
        restored = writeResolvConf(content);
    }
    // The backup goes only after success, so that a later call can try again.
    if (restored)
        QFile::remove(paths.resolvBackup());
}

} // namespace vesk::host
