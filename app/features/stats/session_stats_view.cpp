/*
 * Mirrors the connection, block, timer and ping cells into plain fields that QML reads. Once the
 * component is complete it attaches to its container, and from then on a cell change runs
 * update(), which recomputes the fields together and emits one changed(). The two ways out of a
 * block start tasks and write no field here; their effect comes back through the cells.
 */
#include "session_stats_view.h"

#include "connection_presentation.h"
#include "core/bridge/cell_value.h"
#include "core/bridge/provider_scope.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/stats_providers.h"

namespace vesk {

void SessionStatsView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void SessionStatsView::attach(ProviderContainer &container)
{
    // A second attach is ignored, even with another container, so the cells are not watched twice.
    if (m_container)
        return;
    m_container = &container;
    m_subscriptions = watchCells(
        container, [this] { update(); }, connectionStateProvider, connectionBlockProvider, connectionElapsedProvider,
        sessionStatsProvider);
    this->update();
}

void SessionStatsView::update()
{
    const VpnConnectionState state = m_container->read(connectionStateProvider);
    const bool connected = state == VpnConnectionState::connected;
    const auto elapsed = m_container->read(connectionElapsedProvider);
    const auto sample = m_container->read(sessionStatsProvider);
    // A sample counts only while connected: one still held during "disconnecting" gives "—" and an
    // inactive ping.
    const bool hasSample = connected && sample.hasValue();
    m_state = enumKey(state);
    const auto block = m_container->read(connectionBlockProvider);
    m_blocked = ConnectionPresentation::showsBlock(state, block.has_value());
    // Dereferencing block relies on showsBlock() being false when there is none.
    m_blockReason = m_blocked ? block->text : QString();
    m_badgeText = ConnectionPresentation::badgeText(state, block.has_value());
    m_stateColor = ConnectionPresentation::stateColor(state, block.has_value());
    m_connected = connected;
    m_elapsed = ConnectionPresentation::elapsedText(
        elapsed.hasData() ? *elapsed.value() : std::optional<std::chrono::milliseconds>());
    m_pingLabel = hasSample ? sample.value()->pingLabel() : QStringLiteral("\u2014");
    m_pingActive = hasSample && sample.value()->pingMs().has_value();
    Q_EMIT changed();
}

namespace {

QCoro::Task<> connectToShownServer(ProviderContainer &container, std::weak_ptr<void> alive)
{
    std::optional<Server> server = container.read(selectedServerProvider);
    if (!server) {
        try {
            server = co_await container.future(recommendedServerProvider);
        } catch (...) {
            server.reset();
        }
    }
    // The view may have gone while the recommendation was awaited; then nothing connects, as when
    // that lookup threw.
    if (server && !alive.expired())
        co_await container.notifier(connectionStateProvider).connect(*server);
}

} // namespace

void SessionStatsView::connectAgain()
{
    // m_blocked is the value from the last update(), and stays false before attach().
    if (m_container && m_blocked)
        spawn(QStringLiteral("SessionStatsView: connect"), connectToShownServer(*m_container, m_life.token()));
}

void SessionStatsView::unblock()
{
    if (m_container && m_blocked)
        spawn(QStringLiteral("SessionStatsView: disconnect"),
            m_container->notifier(connectionStateProvider).disconnect());
}

} // namespace vesk
