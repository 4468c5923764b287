/*
 * Mirrors the sign-in state and the account's peers into one phase name, a banner flag and a list
 * of maps. Changes in either source lead to update(), which first lets followPeers() open, refresh
 * or close the peers subscription and then rebuilds all shown values. Removing or reloading does
 * not touch the list directly: it invalidates the peers provider, and the new result comes back
 * through the same path.
 */
#include "devices_view.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/services/url_launcher.h"
#include "core/services/vpn_service.h"
#include "features/activation/device_management_controller.h"

#include <QUrl>

namespace vesk {

namespace {

QString deviceName(const Peer &peer)
{
    return peer.device_name.value_or(DevicesView::tr("Unknown Device"));
}

} // namespace

void DevicesView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void DevicesView::attach(ProviderContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
    // The subscription reports later changes; the direct update() below fills in the present
    // state. Both need m_container, which is why it is set first.
    m_subscriptions.push_back(container.listen(authStateProvider, [this](const auto *, const auto &) { update(); }));
    update();
}

void DevicesView::followPeers(const std::optional<AuthState> &signedIn)
{
    if (!signedIn) {
        // Asked for only while somebody is signed in: signed out it could
        // only fail.
        m_peers.close();
        // Forgetting the user makes the next sign-in fetch again, even for the same account.
        m_peersUser.reset();
        return;
    }
    // Fresh on every showing (a connect elsewhere may have added this
    // device) and for every account signed in while it is shown.
    if (!m_peersUser || *m_peersUser != signedIn->user_id.value_or(-1)) {
        // Stored before the invalidation, so an update() that it sets off finds the user unchanged
        // and does not invalidate again. An account without an id is kept as -1, which also
        // compares equal next time. Going from user 7 to user 9 differs and fetches anew.
        m_peersUser = signedIn->user_id.value_or(-1);
        m_container->invalidate(peersProvider);
    }
    // update() runs often, so a subscription that is still active is kept instead of opening
    // another.
    if (!m_peers.isActive())
        m_peers = m_container->listen(peersProvider, [this](const auto *, const auto &) { update(); });
}

// Case is ignored, so "Premium" counts; a missing plan does not, and the banner is shown.
bool DevicesView::_isPremiumPlan(const std::optional<QString> &plan)
{
    return plan && plan->toLower() == QLatin1String("premium");
}

void DevicesView::update()
{
    // Everything is worked out from the providers again on each call, with the device list and
    // banner cleared first, so nothing from an earlier phase or account stays behind.
    const auto auth = m_container->read(authStateProvider);
    const bool signedIn = auth.hasData() && auth.value()->is_authenticated;
    followPeers(signedIn ? auth.value() : std::nullopt);
    m_devices.clear();
    m_showUpgradeBanner = false;
    if (auth.isLoading())
        m_phase = QStringLiteral("loading");
    else if (!signedIn)
        m_phase = QStringLiteral("gate");
    else {
        m_showUpgradeBanner = !_isPremiumPlan(auth.value()->plan);
        // Read after followPeers(), so that an invalidation made there is already taken into
        // account. While a refresh still carries the former value, the list stays up instead of
        // giving way to "peersLoading"; an error takes precedence over such a value.
        const auto peers = m_container->read(peersProvider);
        if (peers.isLoading() && !peers.hasValue())
            m_phase = QStringLiteral("peersLoading");
        else if (peers.hasError())
            m_phase = QStringLiteral("error");
        else if (!peers.hasValue())
            m_phase = QStringLiteral("peersLoading");
        else if (peers.value()->isEmpty())
            m_phase = QStringLiteral("empty");
        else {
            m_phase = QStringLiteral("list");
            for (const Peer &peer : *peers.value())
                m_devices.append(_presentation(peer));
        }
    }
    // One signal serves all three properties, so it is sent after the last of them is set.
    Q_EMIT changed();
}

QString DevicesView::_getDeviceIcon(const std::optional<QString> &deviceType)
{
    // The same icons as the device-limit dialog's list.
    return DeviceManagementController::_getDeviceIcon(deviceType);
}

QVariantMap DevicesView::_presentation(const Peer &peer)
{
    // Fills gaps so that the page need not test for them: a peer without a type, traffic or server
    // still gets an icon from the lookup, "0 B" and "N/A". The id is what remove() expects back.
    return {
        {QStringLiteral("id"), peer.id},
        {QStringLiteral("name"), deviceName(peer)},
        {QStringLiteral("icon"), _getDeviceIcon(peer.device_type)},
        {QStringLiteral("active"), peer.is_active},
        {QStringLiteral("protocol"), peer.protocol.toUpper()},
        {QStringLiteral("dataUsed"), peer.total_data_transferred.value_or(QStringLiteral("0 B"))},
        {QStringLiteral("server"), peer.server ? peer.server->city : tr("N/A")},
    };
}

QString DevicesView::confirmText(const QString &name) const
{
    return tr("Are you sure you want to remove \"%1\"?").arg(name);
}

void DevicesView::remove(qint64 peerId)
{
    if (m_container)
        spawn(QStringLiteral("DevicesView: remove device"), _confirmDelete(peerId));
}

QCoro::Task<> DevicesView::_confirmDelete(qint64 peerId)
{
    // remove() has checked the pointer before starting this coroutine.
    ProviderContainer &container = *m_container;
    std::optional<QString> failure;
    try {
        const auto vpn = container.read(vpnServiceProvider);
        co_await m_life.guard(vpn->deletePeer(peerId));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Resumed only while the screen is shown.
    if (failure) {
        showTransientMessage(container, tr("Failed to remove device: ") + *failure, true);
        co_return;
    }
    // The list is fetched again rather than edited here; the peers subscription then brings the
    // result to update().
    container.invalidate(peersProvider);
}

void DevicesView::reload()
{
    // Nothing else is needed, as the listener set up in followPeers() refreshes the page.
    if (m_container)
        m_container->invalidate(peersProvider);
}

void DevicesView::openDashboard()
{
    if (!m_container)
        return;
    const auto launcher = m_container->read(urlLauncherProvider);
    const QUrl address(ApiConfig::dashboardUrl());
    // One retry; a page that still does not open is let go.
    if (!launcher->launch(address))
        launcher->launch(address);
}

} // namespace vesk
