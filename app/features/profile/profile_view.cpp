/*
 * Flattens several provider cells into the plain fields behind the profile screen's properties.
 * Once the component is complete it takes the container in scope, and from then on a change in a
 * watched cell recomputes all the derived fields in one pass, followed by one signal. The actions
 * run the other way: they set the dismissed flag or hand an address to the URL launcher, and do
 * nothing until a container is attached.
 */
#include "profile_view.h"

#include "core/bridge/cell_value.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/session_limit_controller.h"
#include "core/services/url_launcher.h"

#include <QUrl>

namespace vesk {

namespace {
constexpr int kDefaultSessionCapMinutes = 90;
}

void ProfileView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void ProfileView::attach(ProviderContainer &container)
{
    // The first container stays for good; a later call returns before it could subscribe again.
    if (m_container)
        return;
    m_container = &container;
    // The callback doesn't say which cell changed, so update() reads all five again. A cell that
    // update() reads must also be listed here, or its changes would not reach the screen.
    m_subscriptions = watchCells(container, [this] { update(); }, authStateProvider, connectionStateProvider,
        sessionRemainingProvider, unclaimedPremiumProvider, unclaimedPremiumDismissedProvider);
    this->update();
}

QString ProfileView::webBaseUrl() const
{
    return AppConfig::webBaseUrl();
}

QString ProfileView::_remainingLabel(std::chrono::milliseconds remaining)
{
    // The cast drops the fraction, so 59.9 s gives "59s", and a negative remainder is held at
    // "0s".
    const qint64 seconds = std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(remaining).count());
    if (seconds < 60)
        return tr("%1s").arg(seconds);
    // Adding 59 before the whole division rounds up: 60 s gives 119 / 60 = 1, and 3601 s gives
    // 3660 / 60 = 61.
    return tr("%1 min").arg((seconds + 59) / 60);
}

QString ProfileView::_freeStatusLine(bool connected, std::optional<std::chrono::milliseconds> remaining)
{
    // Tested first, so a remaining time still held while disconnected is not shown. Connected
    // without a remaining time is a session with no countdown, which gets the plain "active" text.
    if (!connected)
        return tr("Ad-supported \u00b7 connect to start a free session");
    if (!remaining)
        return tr("Free session active");
    return tr("%1 of free session left").arg(_remainingLabel(*remaining));
}

void ProfileView::update()
{
    const auto auth = m_container->read(authStateProvider);
    // Loading is tested before the error, so it wins if both hold.
    m_authPhase = auth.isLoading() ? QStringLiteral("loading")
        : auth.hasError()          ? QStringLiteral("error")
                                   : QStringLiteral("value");
    m_authError = auth.hasError() ? auth.errorText() : QString();
    // In the value phase only; the other phases show no account data.
    const std::optional<AuthState> state = auth.hasData() ? auth.value() : std::nullopt;
    // Each account field below depends on this flag, so signing out also clears what the previous
    // user left in them.
    m_signedIn = state && state->is_authenticated;
    m_name = m_signedIn ? state->name.value_or(QString()) : QString();
    m_email = m_signedIn ? state->email.value_or(QString()) : QString();
    m_phone = m_signedIn ? state->phone.value_or(QString()) : QString();
    m_plan = m_signedIn ? state->plan.value_or(QString()) : QString();
    m_maxDevices = m_signedIn ? int(state->max_devices.value_or(1)) : 1;
    // The rules below read the current value, whatever the phase.
    const std::optional<AuthState> &current = auth.value();
    // Letter case is ignored, so "Premium" counts too. Unlike m_plan this does not ask for
    // is_authenticated.
    m_premiumByPlan = current && current->plan && current->plan->toLower() == QLatin1String("premium");
    // The fallback equals the initial value of m_sessionCap in the header; keep the two in step.
    m_sessionCap
        = current && current->session_cap_minutes ? int(*current->session_cap_minutes) : kDefaultSessionCapMinutes;
    const bool connected = m_container->read(connectionStateProvider) == VpnConnectionState::connected;
    const auto remaining = m_container->read(sessionRemainingProvider);
    m_freeStatusLine = _freeStatusLine(connected, remaining);
    m_live = connected && remaining.has_value();
    const auto unclaimed = m_container->read(unclaimedPremiumProvider);
    // hasValue() has to come before the dereference; until the answer is known the card stays
    // hidden.
    m_showUnclaimed
        = !m_container->read(unclaimedPremiumDismissedProvider) && unclaimed.hasValue() && *unclaimed.value();
    Q_EMIT changed();
}

void ProfileView::dismissUnclaimedPremium()
{
    if (m_container)
        m_container->set(unclaimedPremiumDismissedProvider, true);
}

void ProfileView::open(const QString &address)
{
    if (!m_container)
        return;
    const auto launcher = m_container->read(urlLauncherProvider);
    // One retry; a page that still does not open is let go.
    if (!launcher->launch(QUrl(address)))
        launcher->launch(QUrl(address));
}

void ProfileView::openBuyPage()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/buy"));
}

void ProfileView::openAccountPage()
{
    open(ApiConfig::accountUrl());
}

void ProfileView::openFaq()
{
    open(ApiConfig::faqUrl());
}

void ProfileView::contactSupport()
{
    open(QStringLiteral("mailto:") + AppConfig::supportEmail());
}

} // namespace vesk
