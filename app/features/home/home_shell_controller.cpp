/*
 * Watches connection errors, the connection state, the session limit and the app's lifecycle, and
 * answers with messages, sheets and ads. start() has to run first, as it sets the container and
 * the subscriptions. A sheet is a round trip: a coroutine raises the shared
 * monetizationSheetOpenProvider flag, emits a request signal and suspends until QML reports the
 * close, which an internal signal passes back to it. While the flag is up, neither the continue
 * sheet nor the paywall opens another.
 */
#include "home_shell_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/ad_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/shell_providers.h"

#include <QCoro/QCoroSignal>

namespace vesk {

HomeShellController::HomeShellController(QObject *parent) : QObject(parent)
{
}

HomeShellController::~HomeShellController()
{
    // A sheet still open goes with the shell; the others may open again.
    if (m_sheetOpen && m_container && !m_container->disposing())
        m_container->set(monetizationSheetOpenProvider, false);
}

ProviderContainer &HomeShellController::container() const
{
    return *m_container;
}

int HomeShellController::tabIndex() const
{
    return m_tabIndex ? m_tabIndex->get() : 0;
}

void HomeShellController::start()
{
    // A second call must not register the watchers twice.
    if (m_container)
        return;
    m_container = &ProviderScope::of(this);
    m_tabIndex.emplace(container(), homeTabIndexProvider, this, &HomeShellController::tabIndexChanged);
    watch();
    spawn(QStringLiteral("HomeShellController: ads start-up"), _maybeInitAds());
    // The result is not used here; the read is made to get the provider going early.
    container().read(remoteAdConfigFutureProvider);
    // The connection details' quick-connect chips and the servers tab are
    // built when first shown; the catalogue they show is loaded by then.
    container().read(serversProvider);
    // Sent last, so QML that reacts to it finds the tab cell and the subscriptions in place.
    Q_EMIT startedChanged();
}

void HomeShellController::watch()
{
    ProviderContainer &c = container();
    // The final true delivers the current value at once, so an error from before the start is
    // shown too.
    m_subscriptions.push_back(c.listen(
        connectionErrorProvider,
        [this](const std::optional<QString> *, const std::optional<QString> &error) { _onConnectionError(error); },
        true));
    m_subscriptions.push_back(c.listen(connectionStateProvider,
        [this](const VpnConnectionState *previous, VpnConnectionState next) { _onConnectionState(previous, next); }));
    // Also a decision left waiting from before the shell started: a window
    // started hidden draws its first frame only when it is shown.
    m_subscriptions.push_back(c.listen(
        sessionLimitProvider,
        [this](const SessionLimitState *previous, const SessionLimitState &next) { _onSessionLimit(previous, next); },
        true));
    m_subscriptions.push_back(c.listen(
        appLifecycleProvider, [this](const AppLifecycleState *, AppLifecycleState state) { _onLifecycle(state); }));
}

void HomeShellController::_onSessionLimit(const SessionLimitState *previous, const SessionLimitState &next)
{
    // Only the step into waiting sets the flag, and a first delivery without a previous state
    // counts as one. Further updates during the same wait do not ask again.
    if (!next.awaitingContinue)
        m_continuePending = false;
    else if (!previous || !previous->awaitingContinue)
        m_continuePending = true;
    _maybeShowSessionContinueSheet();
}

// A sheet opened in a hidden window is not seen: it opens when the window
// shows again.
void HomeShellController::_maybeShowSessionContinueSheet()
{
    if (!m_continuePending || container().read(appLifecycleProvider) == AppLifecycleState::paused)
        return;
    // Cleared before the sheet is started, so a later resume does not ask again for the same
    // decision.
    m_continuePending = false;
    spawn(QStringLiteral("HomeShellController: session continue"), _showSessionContinueSheet());
}

void HomeShellController::selectTab(int index)
{
    // Choosing the current tab again does nothing, so it asks for no ad either.
    if (!m_container || index == tabIndex())
        return;
    container().set(homeTabIndexProvider, index);
    if (index == 0)
        container().notifier(adGateProvider).maybeShow(AdTrigger::returnHome);
}

QCoro::Task<> HomeShellController::_maybeInitAds()
{
    if (std::exchange(m_adsInitialised, true))
        co_return;
    if (!container().read(showAdsProvider))
        co_return;
    const auto ads = container().read(adServiceProvider);
    // Consent and initialisation finish before anything is preloaded.
    co_await ads->ensureConsentAndInit();
    ads->preload();
    ads->preloadRewarded();
}

void HomeShellController::_onConnectionError(const std::optional<QString> &error)
{
    if (!error)
        return;
    showTransientMessage(container(), *error, true);
    // Emptying the provider calls this listener again, and the check at the top ends that call. It
    // also lets the same error text count as a change next time.
    container().set(connectionErrorProvider, std::optional<QString>());
}

void HomeShellController::_onConnectionState(const VpnConnectionState *previous, VpnConnectionState next)
{
    // Passes only a move from another state to disconnected; a notification without a previous
    // state is ignored.
    if (!previous || *previous == VpnConnectionState::disconnected || next != VpnConnectionState::disconnected)
        return;
    auto &limit = container().notifier(sessionLimitProvider);
    // When the session limit is ending the session or waiting for the user's decision, no
    // disconnect ad is asked for.
    if (limit.ending() || container().read(sessionLimitProvider).awaitingContinue)
        return;
    container().notifier(adGateProvider).maybeShow(AdTrigger::disconnect);
}

void HomeShellController::_onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) {
        // The decision the user was asked for on the desktop comes first;
        // the soft paywall then stays away, as it does under any sheet.
        _maybeShowSessionContinueSheet();
        // The tasks run at once up to their first suspension, so a sheet opened just above has
        // already raised the flag that _onAppResumed reads.
        spawn(QStringLiteral("HomeShellController: resume"), _onAppResumed());
    } else if (state == AppLifecycleState::paused || state == AppLifecycleState::detached) {
        m_backgroundSince = container().read(clockProvider)->now();
    }
}

void HomeShellController::setSheetOpen(bool open)
{
    // The member records that this shell raised the shared flag, so the destructor lowers it only
    // in that case.
    m_sheetOpen = open;
    container().set(monetizationSheetOpenProvider, open);
}

QCoro::Task<QString> HomeShellController::waitForContinueChoice()
{
    // Awaiting the signal yields its one argument, the choice.
    const auto choice = co_await qCoro(this, &HomeShellController::continueSheetClosed);
    co_return choice;
}

QCoro::Task<> HomeShellController::waitForPaywallClose()
{
    co_await qCoro(this, &HomeShellController::paywallClosed);
}

QCoro::Task<> HomeShellController::_showSessionContinueSheet()
{
    if (container().read(monetizationSheetOpenProvider))
        co_return;
    setSheetOpen(true);
    // QML must report the close after its handler for this signal has returned, because the wait
    // is only set up on the next line.
    Q_EMIT sessionContinueSheetRequested();
    const QString choice = co_await m_life.guard(waitForContinueChoice());
    setSheetOpen(false);

    // Any choice other than the two named ones counts as a dismissal. It is passed on only if the
    // limit still waits, since that may have been settled while the sheet was open.
    auto &limit = container().notifier(sessionLimitProvider);
    if (choice == QLatin1String("premium")) {
        limit.dismissContinue();
        openRegisterPage();
    } else if (choice == QLatin1String("continueFree")) {
        co_await m_life.guard(limit.continueSession());
    } else if (container().read(sessionLimitProvider).awaitingContinue) {
        limit.dismissContinue();
    }
}

void HomeShellController::sessionContinueClosed(const QString &choice)
{
    Q_EMIT continueSheetClosed(choice);
}

QCoro::Task<> HomeShellController::_onAppResumed()
{
    // Takes the time and clears it, so one absence is not counted for two resumes.
    const std::optional<LocalTimestamp> since = std::exchange(m_backgroundSince, std::nullopt);
    if (container().notifier(sessionLimitProvider).ending() || container().read(monetizationSheetOpenProvider)
        || !container().read(showAdsProvider))
        co_return;
    const RemoteAdConfig config = container().read(remoteAdConfigProvider);
    if (!config.enabled || !config.placements.resume)
        co_return;
    // Without a recorded time no minimum applies. The cast drops fractions: with a minimum of 30,
    // an absence of 29.9 s counts as 29 and shows no paywall.
    if (since) {
        const auto away = std::chrono::duration_cast<std::chrono::seconds>(
            container().read(clockProvider)->now().sinceEpoch() - since->sinceEpoch());
        if (away.count() < config.resume_min_background_seconds)
            co_return;
    }
    co_await _showSoftPaywall();
}

QCoro::Task<> HomeShellController::_showSoftPaywall()
{
    setSheetOpen(true);
    Q_EMIT softPaywallRequested();
    co_await m_life.guard(waitForPaywallClose());
    // The flag is lowered before the ad gate is asked for the resume ad, so the paywall no longer
    // counts as open.
    setSheetOpen(false);
    container().notifier(adGateProvider).maybeShow(AdTrigger::resume);
}

void HomeShellController::softPaywallClosed()
{
    // Resumes _showSoftPaywall, which is suspended in waitForPaywallClose.
    Q_EMIT paywallClosed();
}

void HomeShellController::openRegisterPage()
{
    if (m_container)
        container().read(urlLauncherProvider)->launch(QUrl(ApiConfig::registerUrl()));
}

} // namespace vesk
