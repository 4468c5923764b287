#include "app_root_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/desktop/window_manager.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/deep_link_service.h"

#include <QTimer>

namespace vesk {

AppRootController::AppRootController(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_deepLinks(container.read(deepLinkServiceProvider))
{
    // Listening before initialize() starts, so the token of the link that
    // started the process is heard.
    m_tokenSubscription = m_deepLinks->listenTokens([this](const QString &token) {
        spawn(QStringLiteral("AppRoot: deep-link token"), _handleDeepLinkToken(token));
    });
    spawn(QStringLiteral("DeepLinkService: initialize"), m_deepLinks->initialize());
}

AppRootController::~AppRootController() = default;

AppRootController *AppRootController::create(QQmlEngine *engine, QJSEngine *)
{
    return new AppRootController(ProviderScope::of(engine));
}

QCoro::Task<> AppRootController::_handleDeepLinkToken(QString token)
{
    bool signedIn = false;
    try {
        const AuthState auth = co_await m_life.guard(m_container.future(authStateProvider));
        signedIn = auth.is_authenticated;
    } catch (...) {
        // A failed sign-in leaves the earlier state readable; that state
        // decides whom the token would replace.
        const auto state = m_container.read(authStateProvider);
        signedIn = state.value() && state.value()->is_authenticated;
    }
    if (!signedIn)
        co_return;
    m_dialogScheduled = false;
    setPendingToken(token);
    bringWindowForward();
    scheduleDialog();
}

// The user has just clicked a link elsewhere: the question about it must not
// wait unseen behind other windows or in the tray.
void AppRootController::bringWindowForward()
{
    const std::shared_ptr<WindowManager> window = m_container.read(windowManagerProvider);
    if (!window)
        return;
    if (window->isMinimized())
        window->restore();
    window->show();
    window->focus();
}

void AppRootController::keepCurrent()
{
    setPendingToken(std::nullopt);
    m_deepLinks->consumePendingToken();
}

void AppRootController::switchToNewToken(const QString &shownToken)
{
    if (m_pendingToken != shownToken)
        return;
    spawn(QStringLiteral("AppRoot: switch token"), _switchToNewToken(*m_pendingToken));
}

QCoro::Task<> AppRootController::_switchToNewToken(QString token)
{
    std::optional<QString> failure;
    try {
        co_await m_life.guard(m_container.notifier(authStateProvider).activateToken(token));
        m_container.invalidate(serversProvider);
        m_container.invalidate(recommendedServerProvider);
        m_deepLinks->consumePendingToken();
        setPendingToken(std::nullopt);
        goHome();
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (!failure)
        co_return;
    // The sign-in stays as the auth state left it; no retry.
    setPendingToken(std::nullopt);
    showTransientMessage(m_container, tr("Failed to switch token: ") + *failure, true);
}

void AppRootController::setPendingToken(std::optional<QString> token)
{
    if (m_pendingToken == token)
        return;
    m_pendingToken = std::move(token);
    Q_EMIT pendingTokenChanged();
}

void AppRootController::scheduleDialog()
{
    if (!m_pendingToken || m_dialogScheduled)
        return;
    m_dialogScheduled = true;
    QTimer::singleShot(0, this, [this, token = *m_pendingToken] {
        if (m_pendingToken == token)
            Q_EMIT dialogRequested(token);
    });
}

void AppRootController::goHome()
{
    m_container.read(routerProvider)->go(QStringLiteral("/"));
}

} // namespace vesk
