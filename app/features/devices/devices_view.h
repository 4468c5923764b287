#pragma once

#include "core/models/auth_state.h"
#include "core/models/peer.h"
#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <optional>
#include <vector>

namespace vesk {

// What the devices screen shows and does: the account's devices (its
// WireGuard peers), their details, removing one, and the upgrade banner.
// It owns no state of its own beyond the cells it mirrors.
class DevicesView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // "loading", "gate" (signed out, or the sign-in state failed),
    // "peersLoading", "error", "empty" or "list".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool showUpgradeBanner READ showUpgradeBanner NOTIFY changed)
    // One map per device, in the order received: id, name, icon, active,
    // protocol, dataUsed, server.
    Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
public:
    using QObject::QObject;

    QString phase() const { return m_phase; }
    bool showUpgradeBanner() const { return m_showUpgradeBanner; }
    QVariantList devices() const { return m_devices; }

    void attach(ProviderContainer &container);

    // The icon of a device type; exact, case-sensitive names.
    static QString _getDeviceIcon(const std::optional<QString> &deviceType);
    // What the list and the details sheet show of one peer.
    static QVariantMap _presentation(const Peer &peer);
    static bool _isPremiumPlan(const std::optional<QString> &plan);

    // "Remove Device?": asks about this device, by name.
    Q_INVOKABLE QString confirmText(const QString &name) const;
    // Removes a device; the list reloads when it is gone, and a failure is
    // told as a transient message while the screen is shown.
    Q_INVOKABLE void remove(qint64 peerId);
    // The error state's "Retry" and pull-to-refresh.
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openDashboard();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void update();
    void followPeers(const std::optional<AuthState> &signedIn);
    QCoro::Task<> _confirmDelete(qint64 peerId);

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    Subscription m_peers;
    // Whose devices the list holds.
    std::optional<qint64> m_peersUser;
    QString m_phase = QStringLiteral("loading");
    bool m_showUpgradeBanner = false;
    QVariantList m_devices;
    Lifetime m_life;
};

} // namespace vesk
