/*
 * Lists the devices tied to a token and removes them through the auth service. QML sets the token,
 * then load() and removeDevice() each spawn a coroutine that updates the members and emits
 * changed() before and after its wait, so the view can show progress. The display texts are built
 * on demand from the stored devices. Both coroutines need the container, so attach() must come
 * first; without it they return at once.
 */
#include "device_management_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/service_providers.h"
#include "core/services/auth_service.h"

#include <QVariantMap>

namespace vesk {

void DeviceManagementController::componentComplete()
{
    attach(ProviderScope::of(this));
}

void DeviceManagementController::attach(ProviderContainer &container)
{
    m_container = &container;
}

void DeviceManagementController::setToken(const QString &token)
{
    // Setting the same token again emits nothing. A new one does not fetch by itself; load() reads
    // it when called.
    if (m_token == token)
        return;
    m_token = token;
    Q_EMIT tokenChanged();
}

void DeviceManagementController::setFromActivation(bool value)
{
    if (m_fromActivation == value)
        return;
    m_fromActivation = value;
    Q_EMIT fromActivationChanged();
}

QString DeviceManagementController::_getDeviceIcon(const std::optional<QString> &deviceType)
{
    // An empty optional equals none of these names and ends at "devices". The comparison is
    // case-sensitive, so "Android" ends there too.
    if (deviceType == QLatin1String("android"))
        return QStringLiteral("android");
    if (deviceType == QLatin1String("ios"))
        return QStringLiteral("phone");
    if (deviceType == QLatin1String("windows"))
        return QStringLiteral("desktop");
    if (deviceType == QLatin1String("macos"))
        return QStringLiteral("laptop");
    if (deviceType == QLatin1String("linux"))
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

QString DeviceManagementController::_limitText(qint64 limit)
{
    // A limit of 1 reads "1 device.", a limit of 3 "3 devices.".
    return tr("Your plan allows %1 device%2. Remove a device to continue.")
        .arg(limit)
        .arg(limit >= 2 ? QStringLiteral("s") : QString());
}

QString DeviceManagementController::_deviceName(const TokenDevice &device)
{
    return device.device_name.value_or(tr("Unknown Device"));
}

QVariantList DeviceManagementController::devices() const
{
    QVariantList list;
    for (const TokenDevice &device : m_devices) {
        QString status = device.is_active ? tr("Active") : tr("Inactive");
        // After activation, an active device on a server named Oslo reads "Server: Oslo · Active";
        // otherwise just "Active".
        if (m_fromActivation && device.server_name)
            status = tr("Server: %1").arg(*device.server_name) + QStringLiteral(" \u00b7 ") + status;
        list.append(QVariantMap {
            {QStringLiteral("id"), device.id},
            {QStringLiteral("name"), _deviceName(device)},
            {QStringLiteral("icon"), _getDeviceIcon(device.device_type)},
            {QStringLiteral("active"), device.is_active},
            {QStringLiteral("statusLine"), status},
        });
    }
    return list;
}

// The pointer leads into m_devices, so it must not be kept past the next load, which replaces the
// list.
const TokenDevice *DeviceManagementController::deviceById(qint64 id) const
{
    for (const TokenDevice &device : m_devices) {
        if (device.id == id)
            return &device;
    }
    return nullptr;
}

QString DeviceManagementController::confirmationText(qint64 deviceId) const
{
    const TokenDevice *device = deviceById(deviceId);
    const QString name = device ? _deviceName(*device) : tr("Unknown Device");
    const QString ending = m_fromActivation ? tr("? This will disconnect it from the VPN.") : QStringLiteral("?");
    return tr("Are you sure you want to remove ") + QLatin1Char('"') + name + QLatin1Char('"') + ending;
}

void DeviceManagementController::load()
{
    spawn(QStringLiteral("DeviceManagementController: load devices"), _loadDevices());
}

QCoro::Task<> DeviceManagementController::_loadDevices()
{
    if (!m_container)
        co_return;
    m_loading = true;
    m_errorText.clear();
    Q_EMIT changed();
    const auto auth = m_container->read(authServiceProvider);
    try {
        // If the controller is destroyed during the wait, guard() never resumes this coroutine, so
        // the member writes below do not run on a dead object.
        const DevicesResult result = co_await m_life.guard(auth->getDevicesByToken(m_token));
        m_devices = result.data;
        m_deviceLimit = result.max_devices;
    } catch (...) {
        // A failed load keeps the previous devices and limit and only adds the error text.
        m_errorText = describeError(std::current_exception());
    }
    m_loading = false;
    Q_EMIT changed();
}

void DeviceManagementController::removeDevice(qint64 deviceId)
{
    spawn(QStringLiteral("DeviceManagementController: remove device"), _removeDevice(deviceId));
}

QCoro::Task<> DeviceManagementController::_removeDevice(qint64 deviceId)
{
    // One removal at a time; the list's buttons wait for it.
    if (!m_container || m_removingDeviceId != -1)
        co_return;
    // Set before the wait, so a second call made meanwhile sees it and returns; -1 means no
    // removal is running.
    m_removingDeviceId = deviceId;
    Q_EMIT changed();
    const auto auth = m_container->read(authServiceProvider);
    std::optional<QString> failure;
    try {
        co_await m_life.guard(auth->removeDeviceByToken(m_token, deviceId));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Cleared on success and failure alike, and before changed(), so listeners already see the
    // controller idle.
    m_removingDeviceId = -1;
    if (failure)
        m_errorText = *failure;
    Q_EMIT changed();
    // Emitted last, and only on success. m_devices is not edited here; load() is what refreshes
    // it.
    if (!failure)
        Q_EMIT removed();
}

} // namespace vesk
