/*
 * Feeds the servers screen from shared state: attach() listens to the catalogue, the favourites
 * and the selected server and hands each to the list model, and updatePhase() then sums up the
 * catalogue's state and the model's row count in one word. A new query takes the same path through
 * the model. A pick runs as a coroutine on the container instead of on the view, so moving the
 * tunnel does not depend on the screen staying open.
 */
#include "servers_view.h"

#include "core/bridge/provider_scope.h"
#include "core/bridge/qml_action.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/router.h"
#include "core/services/task_lifetime.h"

namespace vesk {

ServersView::ServersView(QObject *parent) : QObject(parent)
{
}

ServersView::~ServersView() = default;

void ServersView::setEmbedded(bool embedded)
{
    if (embedded == m_embedded)
        return;
    m_embedded = embedded;
    Q_EMIT embeddedChanged();
}

void ServersView::setQuery(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The model takes the query before the signal goes out, because hasQuery and normalisedQuery
    // read it back from the model.
    m_model.setQuery(text);
    Q_EMIT queryChanged();
    updatePhase();
}

void ServersView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void ServersView::attach(ProviderContainer &container)
{
    // Attaching twice would register every listener twice. Only a bare pointer is kept, so the
    // container must outlive the view.
    if (m_container)
        return;
    m_container = &container;
    m_subscriptions.push_back(container.listen(
        serversProvider,
        [this](const AsyncValue<QList<Server>> *previous, const AsyncValue<QList<Server>> &next) {
            // Loading again keeps the same (shared) list: the rows stay.
            if (next.hasValue()
                && (!previous || !previous->hasValue() || !previous->value()->isSharedWith(*next.value())))
                m_model.setServers(*next.value());
            updatePhase();
        },
        true));
    m_subscriptions.push_back(container.listen(
        favouritesProvider,
        [this](const AsyncValue<QSet<qint64>> *, const AsyncValue<QSet<qint64>> &next) {
            // With no value to show, the favourites count as an empty set.
            m_model.setFavourites(next.valueOr({}));
            updatePhase();
        },
        true));
    m_subscriptions.push_back(container.listen(
        selectedServerProvider,
        [this](const std::optional<Server> *, const std::optional<Server> &next) {
            m_model.setSelectedId(next ? std::optional<qint64>(next->id) : std::nullopt);
        },
        true));
    // `embedded` has to be set by now: with the depth left at -1, closeIfShown() never pops the
    // screen.
    if (!m_embedded) {
        const auto router = container.read(routerProvider);
        m_stackDepth = router->stack().size();
    }
}

void ServersView::updatePhase()
{
    if (!m_container)
        return;
    const auto servers = m_container->read(serversProvider);
    QString phase;
    // The order matters: "loading" needs a missing value, so a refresh keeps the list on screen.
    // "empty" looks at the whole catalogue and "noMatch" at the filtered rows: 40 servers and a
    // query that fits none give "noMatch".
    if (servers.hasError())
        phase = QStringLiteral("error");
    else if (!servers.hasValue())
        phase = QStringLiteral("loading");
    else if (m_model.catalogueSize() == 0)
        phase = QStringLiteral("empty");
    else if (m_model.count() == 0)
        phase = QStringLiteral("noMatch");
    else
        phase = QStringLiteral("list");
    const bool refreshing = servers.isLoading() && servers.hasValue();
    if (phase == m_phase && refreshing == m_refreshing)
        return;
    m_phase = phase;
    m_refreshing = refreshing;
    Q_EMIT phaseChanged();
}

void ServersView::pick(qint64 serverId)
{
    if (!m_container)
        return;
    const std::optional<Server> server = m_model.serverById(serverId);
    if (!server)
        return;
    // The weak handle expires with the view, so a late call does nothing instead of using a dead
    // `this`.
    std::weak_ptr<bool> alive = m_alive;
    std::function<void()> close = [this, alive] {
        if (alive.lock())
            closeIfShown();
    };
    spawn(QStringLiteral("ServersView: server pick"), _onServerSelected(*m_container, *server, m_embedded, close));
}

void ServersView::closeIfShown()
{
    const auto router = m_container->read(routerProvider);
    // A page opened on top makes the stack deeper, and a page put in this one's place has another
    // path; neither may be popped.
    if (router->stack().size() == m_stackDepth && router->current().path == QLatin1String("/servers"))
        router->pop();
}

QCoro::Task<> ServersView::_onServerSelected(
    ProviderContainer &container, Server server, bool embedded, std::function<void()> close)
{
    // Read before the selection changes, so that nothing set off by that change can alter the
    // decision below. While disconnecting, the pick is only stored as the selection.
    const VpnConnectionState state = container.read(connectionStateProvider);
    ConnectionNotifier &connection = container.notifier(connectionStateProvider);
    container.set(selectedServerProvider, std::optional<Server>(server));
    // Straight to the connect tab, not through the shell's tab change, so
    // no ad is offered on the way back.
    if (embedded)
        container.set(homeTabIndexProvider, 0);
    else if (close)
        close();
    // Connected, the notifier switches making before it breaks; connecting,
    // the latest pick wins once the attempt settles.
    if (state != VpnConnectionState::disconnecting)
        co_await connection.switchTo(server);
}

namespace {

QCoro::Task<> notAttached()
{
    throw std::logic_error("ServersView: not attached to a state-cell container");
    // Never reached, but it makes this function a coroutine, so the exception is held in the task
    // and not thrown at the caller.
    co_return;
}

} // namespace

QCoro::QmlTask ServersView::toggleFavourite(qint64 serverId)
{
    if (!m_container)
        return qmlAction(notAttached());
    return qmlAction(m_container->notifier(favouritesProvider).toggle(serverId));
}

void ServersView::retry()
{
    if (m_container)
        m_container->invalidate(serversProvider);
}

void ServersView::refresh()
{
    if (!m_container)
        return;
    m_container->invalidate(serversProvider);
    m_container->invalidate(favouritesProvider);
}

} // namespace vesk
