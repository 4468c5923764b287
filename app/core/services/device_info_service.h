#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// What the platform says about this machine.
struct DeviceFacts
{
    std::optional<QString> machineId;
    std::optional<QString> hostName;
    std::optional<QString> osLabel; // "Debian 12"
};

// The identity under which this machine registers with the backend: device
// id (the machine id), display name and device type "linux". Read afresh in
// every process, never stored.
class DeviceInfoService
{
public:
    using FactsSource = std::function<DeviceFacts()>;

    // The real machine, or given facts (tests).
    explicit DeviceInfoService(FactsSource source = &DeviceInfoService::machineFacts);

    QCoro::Task<> initialize();
    bool isInitialized() const { return m_initialized; }

    std::optional<QString> deviceId() const { return m_deviceId; }
    std::optional<QString> computerName() const { return m_computerName; }
    std::optional<QString> osLabel() const { return m_osLabel; }
    std::optional<QString> deviceType() const { return m_deviceType; }

    // "host (Debian 12)", or whichever part is known, or "Unknown Device".
    QString getFullDeviceName() const;

    static DeviceFacts machineFacts();

private:
    FactsSource m_source;
    bool m_initialized = false;
    std::optional<QString> m_deviceId;
    std::optional<QString> m_computerName;
    std::optional<QString> m_osLabel;
    std::optional<QString> m_deviceType;
};

} // namespace vesk
