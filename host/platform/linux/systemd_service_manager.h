#pragma once

#include "service_manager.h"

namespace vesk::host {

// The tunnel as the systemd unit veskvpn-tunnel.service: enabled, so it comes
// back at boot until removed. A start counts only when the unit is active
// and its device (`interfaceName`: the unit is started with none of our
// variables, so the system's default) is up. A start while the unit runs
// replaces its tunnel: the running one is told to hand over (kill switch
// kept), and the unit starts again on the new file.
class SystemdServiceManager : public TunnelServiceManager
{
public:
    static constexpr auto kUnit = "veskvpn-tunnel.service";

    explicit SystemdServiceManager(QString interfaceName = TunnelPaths::systemDefaults().interfaceName,
        QString unitDirectory = QStringLiteral("/etc/systemd/system"))
        : m_interfaceName(std::move(interfaceName)), m_unitDirectory(std::move(unitDirectory))
    {
    }

    bool installAndStart(const QString &configPath) override;
    bool stopAndRemove() override;
    bool isRunning() override;

    // The unit for an executable and a configuration file.
    static QByteArray unitText(const QString &executable, const QString &configPath);

private:
    QString unitPath() const;
    bool isPackaged() const;
    bool serviceIsUp() const;
    // Asks the running unit's tunnel to make way; true once the unit ended.
    bool handOver() const;
    QString m_interfaceName;
    QString m_unitDirectory;
};

} // namespace vesk::host
