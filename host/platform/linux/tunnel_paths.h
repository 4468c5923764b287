#pragma once

#include <QString>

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

} // namespace vesk::host
