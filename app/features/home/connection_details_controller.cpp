/*
 * Feeds a details sheet from the shared providers and carries its taps back to them. classBegin
 * ties each cell to a provider and a change signal, the getters and chips() read the cells, and
 * the actions write through the container. No action emits a change signal itself; a changed
 * setting or selection comes back through its cell. Before classBegin the container pointer is
 * null and the cells are empty, so reads give false or empty values and actions do nothing.
 */
#include "connection_details_controller.h"

#include "connection_presentation.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/task_lifetime.h"
#include "core/services/url_launcher.h"

#include <QColor>
#include <QVariantMap>

namespace vesk {

namespace {

// An absent address becomes the empty string, which the properties use for "not known".
QString textOr(const std::optional<QString> &text)
{
    return text.value_or(QString());
}

} // namespace

// QML calls this before it sets the object's properties, so the cells exist when the first binding
// reads them. Cells that share a signal make QML read all the properties of that signal again.
void ConnectionDetailsController::classBegin()
{
    m_container = &ProviderScope::of(this);
    ProviderContainer &c = container();
    m_killSwitch.emplace(c, settingsProvider, this, &ConnectionDetailsController::settingsChanged,
        [](const AppSettings &settings) { return settings.killSwitch; });
    m_autoConnect.emplace(c, settingsProvider, this, &ConnectionDetailsController::settingsChanged,
        [](const AppSettings &settings) { return settings.autoConnect; });
    m_networkIp.emplace(c, networkIpProvider, this, &ConnectionDetailsController::addressesChanged, textOr);
    m_dns.emplace(c, dnsProvider, this, &ConnectionDetailsController::addressesChanged, textOr);
    m_publicIp.emplace(c, publicIpProvider, this, &ConnectionDetailsController::addressesChanged, textOr);
    // While the list loads or after it failed there are no chips.
    m_representatives.emplace(
        c, serversProvider, this, &ConnectionDetailsController::chipsChanged, [](const auto &servers) {
            return servers.hasData() ? _pickRepresentatives(*servers.value()) : QList<Server>();
        });
    // With no server selected the id is -1, which marks no chip as long as no server carries that
    // id.
    m_selectedId.emplace(c, selectedServerProvider, this, &ConnectionDetailsController::chipsChanged,
        [](const std::optional<Server> &server) { return server ? server->id : qint64(-1); });
}

// Builds the rows anew on each read. Both the server list and the selection raise chipsChanged, so
// the selected flags follow either one. Checking m_representatives is enough, as classBegin fills
// m_selectedId in the same call.
QVariantList ConnectionDetailsController::chips() const
{
    QVariantList rows;
    if (!m_representatives)
        return rows;
    for (const Server &server : m_representatives->get()) {
        const ServerQuality quality = serverQualityFor(server.loadPercent());
        rows << QVariantMap {
            {QStringLiteral("id"), server.id},
            {QStringLiteral("flag"), server.flag()},
            {QStringLiteral("country"), server.countryName()},
            {QStringLiteral("city"), server.city},
            {QStringLiteral("bars"), ConnectionPresentation::signalBars(server.loadPercent())},
            {QStringLiteral("gradeColor"), QColor::fromRgba(quality.color)},
            {QStringLiteral("selected"), server.id == m_selectedId->get()},
        };
    }
    return rows;
}

void ConnectionDetailsController::setKillSwitch(bool on)
{
    if (m_container)
        spawn(QStringLiteral("ConnectionDetailsController: kill switch"),
            container().notifier(settingsProvider).setKillSwitch(on));
}

void ConnectionDetailsController::setAutoConnect(bool on)
{
    if (m_container)
        spawn(QStringLiteral("ConnectionDetailsController: auto connect"),
            container().notifier(settingsProvider).setAutoConnect(on));
}

// Looks the id up among the chips held now, so an id that has since left the list does nothing.
void ConnectionDetailsController::chipTap(qint64 serverId)
{
    if (!m_representatives)
        return;
    for (const Server &server : m_representatives->get()) {
        if (server.id == serverId) {
            _onChipTap(server);
            return;
        }
    }
}

void ConnectionDetailsController::_onChipTap(const Server &server)
{
    // The selection is stored before the toggle starts, so whatever reads it during the connect
    // already finds this server.
    container().set(selectedServerProvider, std::optional<Server>(server));
    spawn(QStringLiteral("ConnectionDetailsController: toggle"),
        container().notifier(connectionStateProvider).toggle(server));
}

void ConnectionDetailsController::openUpgrade()
{
    if (m_container)
        _openUpgrade();
}

void ConnectionDetailsController::_openUpgrade()
{
    const QUrl page(AppConfig::webBaseUrl());
    const auto launcher = container().read(urlLauncherProvider);
    // A second try stands in for the platform's other way of opening links.
    if (UrlLauncher::isLaunchable(page) && (launcher->launch(page) || launcher->launch(page)))
        return;
    showTransientMessage(container(), tr("Couldn't open the upgrade page"), true);
}

void ConnectionDetailsController::openSettings()
{
    if (m_container)
        container().read(routerProvider)->push(QStringLiteral("/settings"));
}

void ConnectionDetailsController::openServers()
{
    if (m_container)
        container().read(routerProvider)->push(QStringLiteral("/servers"));
}

} // namespace vesk
