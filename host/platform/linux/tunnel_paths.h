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
    // root's alone. Everyone may look into the run folder, so the desktop can
    // see whether the tunnel holds its lock (its log stays 0600).
    static constexpr mode_t kStateDirMode = 0700;
    static constexpr mode_t kRunDirMode = 0755;

    static TunnelPaths fromEnvironment();

    QString configFile() const { return stateDir + QStringLiteral("/veskvpn.conf"); }
    QString resolvBackup() const { return stateDir + QStringLiteral("/resolv.conf.backup"); }
    QString pidFile() const { return runDir + QStringLiteral("/tunnel.pid"); }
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

} // namespace vesk::host
