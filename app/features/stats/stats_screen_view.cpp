/*
 * Prepares what the statistics screen shows about a server, the upgrade promotion and the
 * throughput history. attach() watches five cells, and a change in one of them makes update() read
 * what it needs afresh and emit a single signal. The cells watched and the cells read have to stay
 * the same set, or the screen would miss changes.
 */
#include "stats_screen_view.h"

#include "core/bridge/cell_value.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/ad_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/stats_providers.h"
#include "core/services/url_launcher.h"

#include <QUrl>

#include <cmath>

namespace vesk {

namespace {

QVariantList toVariantList(const QList<double> &values)
{
    // QML receives the samples as a list of variants, in their original order.
    QVariantList list;
    list.reserve(values.size());
    for (double value : values)
        list.append(value);
    return list;
}

} // namespace

void StatsScreenView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void StatsScreenView::attach(ProviderContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
    m_subscriptions = watchCells(container, [this] { update(); }, selectedServerProvider, recommendedServerProvider,
        isPremiumProvider, remoteAdConfigProvider, sparklineHistoryProvider);
    this->update();
}

void StatsScreenView::update()
{
    std::optional<Server> server = m_container->read(selectedServerProvider);
    // The recommendation is only a fallback. While it has no value either, the server stays unset
    // and the three texts show a dash.
    if (!server) {
        const auto recommended = m_container->read(recommendedServerProvider);
        if (recommended.hasValue())
            server = *recommended.value();
    }
    const QString none = QStringLiteral("\u2014");
    m_hasServer = server.has_value();
    m_serverName
        = server ? server->city + QStringLiteral(" (") + server->country_code.toUpper() + QLatin1Char(')') : none;
    // Rounded to the nearest whole number: 37.6 shows as "38%".
    m_serverLoad = server ? QString::number(qint64(std::round(server->loadPercent()))) + QLatin1Char('%') : none;
    m_serverAddress = server ? server->public_ip.value_or(server->hostname) : none;
    const RemoteAdConfig config = m_container->read(remoteAdConfigProvider);
    // All three must hold: no premium plan, advertising enabled as a whole, and this screen's
    // placement enabled.
    m_showUpgradePromo = !m_container->read(isPremiumProvider) && config.enabled && config.placements.stats_native;
    const SparklineHistory history = m_container->read(sparklineHistoryProvider);
    m_download = toVariantList(history.download);
    m_upload = toVariantList(history.upload);
    Q_EMIT changed();
}

void StatsScreenView::openRegisterPage()
{
    if (m_container)
        m_container->read(urlLauncherProvider)->launch(QUrl(ApiConfig::registerUrl()));
}

} // namespace vesk
