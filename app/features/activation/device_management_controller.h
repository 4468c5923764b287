#pragma once

#include "core/models/account_records.h"
#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

namespace vesk {

// The device dialog of the token screens: the devices bound to a token and
// the removal of one. Opened from the activation screen it also names each
// device's server and warns that removal disconnects it (`fromActivation`).
class DeviceManagementController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool fromActivation READ fromActivation WRITE setFromActivation NOTIFY fromActivationChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // Each: id, name, icon, active, statusLine.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
    Q_PROPERTY(int deviceLimit READ deviceLimit NOTIFY changed)
    Q_PROPERTY(QString limitText READ limitText NOTIFY changed)
    // -1 while no removal is in flight.
    Q_PROPERTY(qint64 removingDeviceId READ removingDeviceId NOTIFY changed)
public:
    using QObject::QObject;

    QString token() const { return m_token; }
    void setToken(const QString &token);
    bool fromActivation() const { return m_fromActivation; }
    void setFromActivation(bool value);
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }
    QVariantList devices() const;
    int deviceLimit() const { return int(m_deviceLimit); }
    QString limitText() const { return _limitText(m_deviceLimit); }
    qint64 removingDeviceId() const { return m_removingDeviceId; }

    void attach(ProviderContainer &container);

    // Fetches the list; the dialog does this when it opens.
    Q_INVOKABLE void load();
    // After the user confirmed: removes the device; `removed` follows.
    Q_INVOKABLE void removeDevice(qint64 deviceId);
    // The confirmation's text for a device of the list.
    Q_INVOKABLE QString confirmationText(qint64 deviceId) const;

    QCoro::Task<> _loadDevices();
    QCoro::Task<> _removeDevice(qint64 deviceId);

    // The icon name for a device type (exact, case-sensitive).
    static QString _getDeviceIcon(const std::optional<QString> &deviceType);
    static QString _limitText(qint64 limit);
    static QString _deviceName(const TokenDevice &device);

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void tokenChanged();
    void fromActivationChanged();
    void changed();
    // A device is gone: the dialog closes and the sign-in is retried.
    void removed();

private:
    const TokenDevice *deviceById(qint64 id) const;

    ProviderContainer *m_container = nullptr;
    QString m_token;
    bool m_fromActivation = false;
    bool m_loading = true;
    QString m_errorText;
    QList<TokenDevice> m_devices;
    qint64 m_deviceLimit = 1;
    qint64 m_removingDeviceId = -1;
    Lifetime m_life;
};

} // namespace vesk
