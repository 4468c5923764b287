/*
 * Links the connect page to the provider container. classBegin opens one cell per watched value; a
 * cell's change raises a notify signal, and the getters work out the page's texts, colours and
 * server card from the cells' current values. Until then the cells are empty, so the getters give
 * defaults and the actions do nothing. Actions go the other way: they set providers or call
 * notifiers, and what changes comes back through the cells. Start-up and connecting are coroutines
 * with a flag each, which keeps a second call from running alongside the first.
 */
#include "connect_page_controller.h"

#include "connection_presentation.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/favourites_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/settings_notifier.h"
#include "core/router.h"
#include "core/services/url_launcher.h"
#include "dial_image_provider.h"

namespace vesk {

namespace {

// An async without a value and one that holds an empty server both come out as nullopt, so callers
// have one case to test.
template<class Async>
std::optional<Server> serverOf(const Async &async)
{
    return async.hasValue() ? *async.value() : std::nullopt;
}

} // namespace

ConnectPageController::ConnectPageController(QObject *parent) : QObject(parent)
{
}

ConnectPageController::~ConnectPageController() = default;

// QML calls this before it sets the object's properties, so bindings find the cells filled.
void ConnectPageController::classBegin()
{
    m_container = &ProviderScope::of(this);
    // The button's turning faces; the page creates this before the button.
    QQmlEngine *engine = qmlEngine(this);
    const QString dials = QString::fromLatin1(DialImageProvider::kId);
    // The engine takes ownership of the provider; the check keeps a later page from registering
    // another under the same id.
    if (engine && !engine->imageProvider(dials))
        engine->addImageProvider(dials, new DialImageProvider);
    ProviderContainer &c = container();
    m_state.emplace(c, connectionStateProvider, this, &ConnectPageController::stateChanged,
        [](VpnConnectionState state) { return state; });
    // Shares stateChanged with the state cell, because badge, colour and block reason depend on
    // both values.
    m_block.emplace(c, connectionBlockProvider, this, &ConnectPageController::stateChanged,
        [](const std::optional<ConnectionBlock> &block) {
            return block ? std::optional<QString>(block->text) : std::nullopt;
        });
    m_elapsedText.emplace(
        c, connectionElapsedProvider, this, &ConnectPageController::elapsedTextChanged, [](const auto &elapsed) {
            // A failed or not yet started stream reads as zero.
            return ConnectionPresentation::elapsedText(
                elapsed.hasData() ? elapsed.value() : std::optional<std::chrono::milliseconds>());
        });
    m_remainingText.emplace(
        c, sessionRemainingProvider, this, &ConnectPageController::remainingTextChanged, [](const auto &remaining) {
            return remaining ? ConnectionPresentation::remainingText(*remaining) : QString();
        });
    m_premium.emplace(c, isPremiumProvider, this, &ConnectPageController::premiumChanged);
    // An auth state without a value reads as signed out.
    m_signedIn.emplace(c, authStateProvider, this, &ConnectPageController::signedInChanged,
        [](const auto &auth) { return auth.hasValue() && auth.value()->is_authenticated; });
    // The card's getters combine the next three cells, so a change in one of them refreshes the
    // whole card.
    m_selected.emplace(c, selectedServerProvider, this, &ConnectPageController::serverChanged);
    m_recommended.emplace(c, recommendedServerProvider, this, &ConnectPageController::serverChanged,
        [](const auto &async) { return serverOf(async); });
    m_favourites.emplace(c, favouritesProvider, this, &ConnectPageController::serverChanged,
        [](const auto &async) { return async.valueOr({}); });
}

VpnConnectionState ConnectPageController::connectionState() const
{
    return m_state ? m_state->get() : VpnConnectionState::disconnected;
}

QString ConnectPageController::state() const
{
    return enumKey(connectionState());
}

QString ConnectPageController::badgeText() const
{
    // The block cell holds an optional text, and the test asks whether there is one: a block with
    // an empty text still counts.
    return ConnectionPresentation::badgeText(connectionState(), m_block && m_block->get());
}

QColor ConnectPageController::stateColor() const
{
    return ConnectionPresentation::stateColor(connectionState(), m_block && m_block->get());
}

bool ConnectPageController::blocked() const
{
    return ConnectionPresentation::showsBlock(connectionState(), m_block && m_block->get());
}

QString ConnectPageController::blockReason() const
{
    // blocked() is true only when m_block holds a cell, so the dereference needs no check of its
    // own.
    return blocked() ? m_block->get().value_or(QString()) : QString();
}

void ConnectPageController::unblock()
{
    if (m_container && blocked())
        spawn(QStringLiteral("ConnectPageController: disconnect"),
            container().notifier(connectionStateProvider).disconnect());
}

bool ConnectPageController::busy() const
{
    return ConnectionPresentation::isBusy(connectionState());
}

// The card's getters and toggleFavourite all take their server from here, so they agree on which
// one is meant.
std::optional<Server> ConnectPageController::shownServer() const
{
    if (m_selected && m_selected->get())
        return m_selected->get();
    return m_recommended ? m_recommended->get() : std::nullopt;
}

QVariant ConnectPageController::server() const
{
    const auto shown = shownServer();
    return shown ? QVariant::fromValue(*shown) : QVariant();
}

QString ConnectPageController::serverCodeLine() const
{
    const auto shown = shownServer();
    return shown ? ConnectionPresentation::serverCodeLine(*shown) : QString();
}

QString ConnectPageController::serverGrade() const
{
    const auto shown = shownServer();
    return shown ? serverQualityFor(shown->loadPercent()).label : QString();
}

// The colour is a packed ARGB number; fromRgba keeps its alpha, which the plain QColor constructor
// would drop.
QColor ConnectPageController::serverGradeColor() const
{
    const auto shown = shownServer();
    return shown ? QColor::fromRgba(serverQualityFor(shown->loadPercent()).color) : QColor();
}

bool ConnectPageController::serverFavourite() const
{
    const auto shown = shownServer();
    return shown && m_favourites && m_favourites->get().contains(shown->id);
}

void ConnectPageController::initializeServer()
{
    if (m_container)
        spawn(QStringLiteral("ConnectPageController: start-up"), _initializeServer());
}

QCoro::Task<> ConnectPageController::_initializeServer()
{
    // The flag goes up before the first await, so a second call returns even while the first is
    // suspended.
    if (std::exchange(m_serverInitialised, true))
        co_return;
    auto &connection = container().notifier(connectionStateProvider);
    co_await m_life.guard(connection.restoreSessionIfNeeded());

    if (!container().read(selectedServerProvider)) {
        std::optional<Server> chosen;
        // Without a server the card shows its empty form and a tap leads to
        // the list, so a failed lookup needs nothing more.
        try {
            // Signed-in users start with the recommended server, others with a free one.
            if (signedIn())
                chosen = co_await m_life.guard(container().future(recommendedServerProvider));
            else
                chosen = co_await m_life.guard(container().future(freeServerProvider));
        } catch (const std::exception &) {
        }
        // Read again after the await: a server the user picked during the lookup stays selected.
        if (chosen && !container().read(selectedServerProvider))
            container().set(selectedServerProvider, chosen);
    }

    // Read only now, so a switch changed during the awaits above still counts.
    if (container().read(settingsProvider).autoConnect)
        co_await m_life.guard(connection.autoConnect());
}

void ConnectPageController::handleConnect()
{
    // busy() covers connecting and disconnecting; m_connectRunning covers the server lookup before
    // that, when the state has not moved yet.
    if (!m_container || busy() || m_connectRunning)
        return;
    spawn(QStringLiteral("ConnectPageController: connect"), _handleConnect());
}

QCoro::Task<> ConnectPageController::_handleConnect()
{
    // A QCoro task runs at once up to its first suspension, so the flag is up before another tap
    // can arrive.
    m_connectRunning = true;
    // The order is selected, recommended, then free. A recommended server is used without becoming
    // the selection; a free one found below is stored as the selection.
    std::optional<Server> server = container().read(selectedServerProvider);
    if (!server)
        server = serverOf(container().read(recommendedServerProvider));
    if (!server) {
        // Start-up may have asked this provider already; invalidating makes the tap look again
        // instead of taking that earlier result.
        container().invalidate(freeServerProvider);
        try {
            server = co_await m_life.guard(container().future(freeServerProvider));
        } catch (const std::exception &) {
            server.reset();
        }
        if (server)
            container().set(selectedServerProvider, server);
    }
    // Also reached after a failed lookup, since the catch swallows the exception, so the button
    // takes taps again.
    m_connectRunning = false;
    if (!server) {
        container().read(routerProvider)->push(QStringLiteral("/servers"));
        co_return;
    }
    // The state cell drives the page from here; nothing waits for the end.
    spawn(
        QStringLiteral("ConnectPageController: toggle"), container().notifier(connectionStateProvider).toggle(*server));
}

void ConnectPageController::crownTap()
{
    if (m_container)
        _onCrownTap();
}

void ConnectPageController::_onCrownTap()
{
    // Premium users go to their dashboard, others to the purchase page.
    const QUrl page(container().read(isPremiumProvider) ? ApiConfig::dashboardUrl() : ApiConfig::buyTokenUrl());
    const auto launcher = container().read(urlLauncherProvider);
    // One more try: a browser that is still starting may refuse the first.
    if (!launcher->launch(page))
        launcher->launch(page);
}

void ConnectPageController::toggleFavourite()
{
    // Acts on the server the card shows, even if it is only recommended and not selected.
    const auto shown = shownServer();
    if (m_container && shown)
        spawn(QStringLiteral("ConnectPageController: favourite"),
            container().notifier(favouritesProvider).toggle(shown->id));
}

void ConnectPageController::openServers()
{
    if (m_container)
        container().read(routerProvider)->push(QStringLiteral("/servers"));
}

} // namespace vesk
