#include "elevated_operations.h"

#include "allow_list.h"
#include "config_file.h"
#include "host_log.h"
#include "service_manager.h"
#include "tunnel_lock.h"
#include "tunnel_paths.h"
#include "tunnel_runner.h"
#include "wireguard_config.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vesk::host {

namespace {

std::vector<gid_t> currentGroups()
{
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    return groups;
}

// The groups a user has on logging in: the primary one and those it is a
// member of.
std::optional<std::vector<gid_t>> groupsOf(const QByteArray &name, gid_t primary)
{
    int count = 0;
    ::getgrouplist(name.constData(), primary, nullptr, &count);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 1)));
    if (::getgrouplist(name.constData(), primary, groups.data(), &count) < 0)
        return std::nullopt;
    groups.resize(static_cast<size_t>(count));
    return groups;
}

// Takes on a user's identity for file access until destroyed: its user id,
// its primary group and its own supplementary groups, so that root's groups
// open no folder the user could not open.
class ActingAs
{
public:
    explicit ActingAs(uid_t uid)
    {
        if (::geteuid() != 0 || uid == 0)
            return;
        const passwd *entry = ::getpwuid(uid);
        if (!entry)
            return;
        const gid_t primary = entry->pw_gid;
        const auto groups = groupsOf(QByteArray(entry->pw_name), primary);
        if (!groups)
            return;
        m_savedGroups = currentGroups();
        m_savedGid = ::getegid();
        if (::setgroups(groups->size(), groups->data()) != 0)
            return;
        m_groupsChanged = true;
        if (::setegid(primary) != 0)
            return;
        m_gidChanged = true;
        m_switched = ::seteuid(uid) == 0;
    }
    ~ActingAs()
    {
        // In reverse: the user id first, so that root may set the rest.
        if (m_switched) [[maybe_unused]]
            const int a = ::seteuid(0);
        if (m_gidChanged) [[maybe_unused]]
            const int b = ::setegid(m_savedGid);
        if (m_groupsChanged) [[maybe_unused]]
            const int c = ::setgroups(m_savedGroups.size(), m_savedGroups.data());
    }
    ActingAs(const ActingAs &) = delete;
    ActingAs &operator=(const ActingAs &) = delete;

    bool failedToSwitch(uid_t uid) const { return ::geteuid() == 0 && uid != 0 && !m_switched; }

private:
    std::vector<gid_t> m_savedGroups;
    gid_t m_savedGid = 0;
    bool m_groupsChanged = false;
    bool m_gidChanged = false;
    bool m_switched = false;
};

bool writeRootOnly(const QString &directory, const QString &file, const QByteArray &content)
{
    if (!ensureOwnFolder(directory, TunnelPaths::kStateDirMode))
        return false;
    QSaveFile save(file);
    if (!save.open(QIODevice::WriteOnly) || save.write(content) != content.size())
        return false;
    save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return save.commit();
}

} // namespace

uid_t invokingUser()
{
    bool ok = false;
    const uint uid = qEnvironmentVariable("PKEXEC_UID").toUInt(&ok);
    return ok && ::geteuid() == 0 ? static_cast<uid_t>(uid) : ::getuid();
}

std::optional<QByteArray> readFileAsUser(const QString &path, uid_t uid, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!path.startsWith(u'/'))
        return fail(QStringLiteral("the configuration path is not absolute"));
    int fd = -1;
    {
        ActingAs user(uid);
        if (user.failedToSwitch(uid))
            return fail(QStringLiteral("cannot take on the invoking user's rights"));
        fd = openConfigFile(path);
    }
    // One message whatever the reason, so that it tells nothing about
    // folders the user cannot look into.
    if (fd < 0)
        return fail(QStringLiteral("cannot open the configuration as the invoking user (or it is a link)"));
    return readConfigFile(fd, uid, QStringLiteral("the invoking user"), false, error);
}

bool InstallAndStartTunnel(const QString &userConfigPath, const QString &userAllowPath)
{
    ::umask(077);
    QString error;
    const auto bytes = readFileAsUser(userConfigPath, invokingUser(), &error);
    if (!bytes) {
        hostLog(QStringLiteral("InstallAndStartTunnel: ") + error);
        return false;
    }
    std::optional<AllowList> allowed = AllowList {};
    if (!userAllowPath.isEmpty()) {
        const auto allowBytes = readFileAsUser(userAllowPath, invokingUser(), &error);
        allowed = allowBytes ? AllowList::parse(*allowBytes, &error) : std::nullopt;
        if (!allowed) {
            hostLog(QStringLiteral("InstallAndStartTunnel: ") + error);
            return false;
        }
    }
    WireGuardConfig config;
    try {
        config = WireGuardConfig::parse(*bytes);
    } catch (const ConfigError &e) {
        hostLog(QStringLiteral("InstallAndStartTunnel: configuration refused: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Host names are resolved now, while the network is open (a running
    // tunnel still carries its traffic): once it has handed over, its kill
    // switch lets no DNS out, and the next tunnel must not need any.
    for (WireGuardPeer &peer : config.peers) {
        if (!peer.endpoint || IpAddress::parse(peer.endpoint->host))
            continue;
        const auto address = IpAddress::resolve(peer.endpoint->host);
        if (!address) {
            hostLog(QStringLiteral("InstallAndStartTunnel: cannot resolve the endpoint's host name"));
            return false;
        }
        peer.endpoint->host = address->toString();
    }
    const TunnelPaths paths = TunnelPaths::fromEnvironment();
    if (!writeRootOnly(paths.stateDir, paths.configFile(), config.canonical())) {
        hostLog(QStringLiteral("InstallAndStartTunnel: writing %1 failed").arg(paths.configFile()));
        return false;
    }
    const QString allowFile = paths.stateDir + u'/' + QString::fromLatin1(AllowList::kFileName);
    if (allowed->isEmpty() ? QFile::exists(allowFile) && !QFile::remove(allowFile)
                           : !writeRootOnly(paths.stateDir, allowFile, allowed->canonical())) {
        hostLog(QStringLiteral("InstallAndStartTunnel: writing %1 failed").arg(allowFile));
        return false;
    }
    return TunnelServiceManager::forThisSystem(paths)->installAndStart(paths.configFile());
}

bool StopAndRemoveTunnel()
{
    const TunnelPaths paths = TunnelPaths::fromEnvironment();
    const bool removed = TunnelServiceManager::forThisSystem(paths)->stopAndRemove();
    // Whatever a crashed or killed tunnel left stays no longer, nor the kill
    // switch a tunnel keeps when its device dies.
    if (!TunnelLock::lastRunEndedCleanly(paths)) {
        CleanUpTunnelLeftovers(paths, true);
        TunnelLock::forgetLeftovers(paths);
    }
    // The configuration holds the private key: it goes with the service, and
    // the state folder with it once nothing else is left there.
    if (removed) {
        QFile::remove(paths.configFile());
        QFile::remove(paths.stateDir + u'/' + QString::fromLatin1(AllowList::kFileName));
        ::rmdir(QFile::encodeName(paths.stateDir).constData());
    }
    return removed;
}

void announceElevatedStart()
{
    struct stat info
    {
    };
    if (::fstat(STDOUT_FILENO, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
        return;
    // A waiter that went away must not end us before the work is done.
    struct sigaction ignore
    {
    }, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "\n", 1);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace vesk::host
