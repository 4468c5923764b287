#pragma once

#include <QString>

#include <sys/types.h>

namespace vesk::host {

// Where the tunnel keeps its things. The defaults are the system's; tests and
// development override them through VESKVPN_* variables (pkexec clears the
// environment, so a user cannot redirect an elevated run this way).
struct TunnelPaths
{
    QString interfaceName; // VESKVPN_INTERFACE, default "veskvpn0"
    QString stateDir; // VESKVPN_STATE_DIR, default /var/lib/veskvpn (root only)
    QString runDir; // VESKVPN_RUN_DIR, default /run/veskvpn
    QString wireguardSocketDir = QStringLiteral("/var/run/wireguard");

    // The state folder holds the configuration and the resolv.conf backup:
    // root's alone. Everyone may look into the run folder, where the tunnel
    // publishes whether it runs (its log there stays 0600); its lock lives in
    // a folder of root's alone inside it, since whoever may open the lock file
    // may also take the lock and keep every tunnel from starting.
    static constexpr mode_t kStateDirMode = 0700;
    static constexpr mode_t kRunDirMode = 0755;
    static constexpr mode_t kLockDirMode = 0700;

    // What the system's own service sees; fromEnvironment() starts from it.
    static TunnelPaths systemDefaults();
    static TunnelPaths fromEnvironment();

    QString configFile() const { return stateDir + QStringLiteral("/veskvpn.conf"); }
    QString resolvBackup() const { return stateDir + QStringLiteral("/resolv.conf.backup"); }
    QString lockDir() const { return runDir + QStringLiteral("/private"); }
    QString pidFile() const { return lockDir() + QStringLiteral("/tunnel.pid"); }
    QString statusFile() const { return runDir + QStringLiteral("/tunnel.status"); }
    QString logFile() const { return runDir + QStringLiteral("/tunnel.log"); }
    QString uapiSocket() const { return wireguardSocketDir + u'/' + interfaceName + QStringLiteral(".sock"); }

    static bool isValidInterfaceName(const QString &name);
};

// The executable's own path, as the kernel knows it.
QString ownExecutablePath();

// Makes `path` a folder of ours with exactly `mode`, creating it (and any
// missing parents) when needed. False when something else is there: a link,
// a file, or a folder of another user.
bool ensureOwnFolder(const QString &path, mode_t mode);

// Opens a regular file of ours in a folder of ours (see ensureOwnFolder) with
// `flags` (O_CREAT and O_NOFOLLOW are added) and sets `mode` on it. Whatever
// else has that name (a link, a FIFO, another user's file left while the
// folder was open to others) is removed first. -1 when it cannot be done (a
// folder of that name, say).
int openOwnFile(const QString &path, int flags, mode_t mode);

} // namespace vesk::host
