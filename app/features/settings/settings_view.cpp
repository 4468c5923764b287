/*
 * Backs the settings screen: attach() binds it to the account and settings cells, whose values are
 * copied into members and announced by one signal per group. Changes travel the other way: a
 * setter asks the settings notifier to store the value and leaves the member alone until the cell
 * changes and updateSettings() copies it back. Actions that wait run as spawned coroutines, so
 * each one has to consider that the screen may close in the meantime. Before attach() the actions
 * do nothing.
 */
#include "settings_view.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/config_export_service.h"
#include "core/services/url_launcher.h"

#include <QClipboard>
#include <QCoroSignal>
#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace vesk {

QString SettingsView::appVersion()
{
    // The macro has to expand to a plain string literal, since QStringLiteral builds its data at
    // compile time.
    return QStringLiteral(VESKVPN_VERSION);
}

SettingsView::SettingsView(QObject *parent) : QObject(parent)
{
}

SettingsView::~SettingsView() = default;

void SettingsView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void SettingsView::attach(ProviderContainer &container)
{
    // A second call would double the listeners. The container is held by a bare pointer and must
    // outlive this object.
    if (m_container)
        return;
    m_container = &container;
    m_subscriptions.push_back(
        container.listen(authStateProvider, [this](const auto *, const auto &) { updateAccount(); }));
    m_subscriptions.push_back(
        container.listen(settingsProvider, [this](const auto *, const auto &) { updateSettings(); }));
    // Fills the members for the first time. The listeners call the same two methods, which read
    // the cell afresh and rely on m_container being set already.
    updateAccount();
    updateSettings();
}

QString SettingsView::_devicesAllowedText(int count)
{
    // Counts below 2 take the singular: 1 gives "1 device allowed", 3 gives "3 devices allowed".
    // Both are whole sentences so that each can be translated by itself.
    return count >= 2 ? tr("%1 devices allowed").arg(count) : tr("%1 device allowed").arg(count);
}

void SettingsView::updateAccount()
{
    const auto auth = m_container->read(authStateProvider);
    // Loading is tested first, so a state that is loading again after an error reads as "loading".
    m_authPhase = auth.isLoading() ? QStringLiteral("loading")
        : auth.hasError()          ? QStringLiteral("error")
                                   : QStringLiteral("value");
    m_authError = auth.hasError() ? auth.errorText() : QString();
    // A signed-out state has neither, so it reads as the free card.
    const std::optional<AuthState> &state = auth.value();
    const QString plan = state && state->plan ? *state->plan : tr("Free");
    m_planLabel = plan.toUpper();
    // Compared in lower case, so "Premium" and "PREMIUM" both count, while the label is always in
    // capitals. Any other plan name is shown but not treated as premium.
    m_premium = plan.toLower() == QLatin1String("premium");
    // Without a signed-in state or a device limit, one device is assumed.
    m_devicesAllowed = _devicesAllowedText(state && state->max_devices ? int(*state->max_devices) : 1);
    Q_EMIT accountChanged();
}

void SettingsView::updateSettings()
{
    const AppSettings settings = m_container->read(settingsProvider);
    m_autoConnect = settings.autoConnect;
    m_killSwitch = settings.killSwitch;
    m_lanAccess = settings.lanAccess;
    m_startAtLogin = settings.startAtLogin;
    m_dnsServers = settings.dnsServers;
    m_themeMode = themeModeName(settings.themeMode);
    // Sent without comparing old and new values, so one changed setting makes the screen read the
    // whole group again.
    Q_EMIT settingsChanged();
}

QVariantList SettingsView::dnsPresets() const
{
    // The text has the comma-separated form that _nonAddressEntries() splits, so a preset never
    // raises a hint.
    const auto preset = [](const QString &label, const QString &text) {
        return QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("text"), text}};
    };
    return {
        preset(QStringLiteral("Google"), QStringLiteral("8.8.8.8, 8.8.4.4")),
        preset(QStringLiteral("Cloudflare"), QStringLiteral("1.1.1.1, 1.0.0.1")),
        preset(QStringLiteral("Quad9"), QStringLiteral("9.9.9.9, 149.112.112.112")),
    };
}

QString SettingsView::wireGuardUrl() const
{
    return AppConfig::wireGuardProjectUrl();
}

namespace {

bool isIpAddress(const QString &entry)
{
    // Dotted quads only: QHostAddress also takes short forms such as "1.2"
    // that no resolver configuration means.
    static const QRegularExpression quad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    QHostAddress address;
    if (!address.setAddress(entry))
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return quad.match(entry).hasMatch();
    // An address with a scope, such as "fe80::1%eth0", is tied to one network interface and is not
    // accepted.
    return address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty();
}

} // namespace

QStringList SettingsView::_nonAddressEntries(const QString &dnsServers)
{
    QStringList entries;
    for (const QString &piece : dnsServers.split(QLatin1Char(','))) {
        const QString entry = piece.trimmed();
        if (!entry.isEmpty() && !isIpAddress(entry))
            entries.append(entry);
    }
    return entries;
}

QString SettingsView::dnsHint(const QString &dnsServers) const
{
    const QStringList entries = _nonAddressEntries(dnsServers);
    // An empty result means there is nothing to complain about, which includes an empty field.
    if (entries.isEmpty())
        return {};
    const QString list = entries.join(QLatin1String(", "));
    return entries.size() == 1 ? tr("Not an IP address: %1").arg(list) : tr("Not IP addresses: %1").arg(list);
}

namespace {

// A change the preference file does not take is not kept (the switch goes
// back); the user is told why and where, not left to wonder.
QCoro::Task<> saveSetting(ProviderContainer &container, QString what, QCoro::Task<> change)
{
    QString problem;
    try {
        // A QCoro task starts running when it is created, so the change is already under way;
        // waiting here collects its outcome. The parameters are taken by value because this
        // coroutine can outlive the setter that called it.
        co_await std::move(change);
    } catch (const std::exception &e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem.isEmpty())
        co_return;
    qDebug().noquote() << "SettingsView:" << what << "failed:" << problem;
    showTransientMessage(container, SettingsView::tr("Could not save the setting: %1").arg(problem), true);
}

} // namespace

void SettingsView::setAutoConnect(bool value)
{
    if (!m_container)
        return;
    // The member is not touched here. If the save fails, the stored value still stands and
    // saveSetting() reports the reason.
    auto change = m_container->notifier(settingsProvider).setAutoConnect(value);
    spawn(QStringLiteral("SettingsView: auto-connect"),
        saveSetting(*m_container, QStringLiteral("auto-connect"), std::move(change)));
}

void SettingsView::setKillSwitch(bool value)
{
    if (!m_container)
        return;
    auto change = m_container->notifier(settingsProvider).setKillSwitch(value);
    spawn(QStringLiteral("SettingsView: kill switch"),
        saveSetting(*m_container, QStringLiteral("kill switch"), std::move(change)));
}

void SettingsView::setLanAccess(bool value)
{
    if (!m_container)
        return;
    auto change = m_container->notifier(settingsProvider).setLanAccess(value);
    spawn(QStringLiteral("SettingsView: LAN access"),
        saveSetting(*m_container, QStringLiteral("LAN access"), std::move(change)));
}

namespace {

QCoro::Task<> applyStartAtLogin(ProviderContainer &container, bool value)
{
    QString problem;
    try {
        // Kept apart from saveSetting() because the message depends on the direction of the
        // change; the error's own text goes only to the log. The notifier is called inside the
        // try, so an exception thrown before the first wait is caught too.
        co_await container.notifier(settingsProvider).setStartAtLogin(value);
    } catch (const std::exception &e) {
        problem = QString::fromUtf8(e.what());
    }
    if (problem.isEmpty())
        co_return;
    qDebug().noquote() << "SettingsView: start at login failed:" << problem;
    showTransientMessage(container,
        value ? SettingsView::tr("Could not turn on start at login")
              : SettingsView::tr("Could not turn off start at login"),
        true);
}

} // namespace

void SettingsView::setStartAtLogin(bool value)
{
    if (m_container)
        spawn(QStringLiteral("SettingsView: start at login"), applyStartAtLogin(*m_container, value));
}

void SettingsView::setThemeMode(const QString &mode)
{
    if (!m_container)
        return;
    // The match is exact, so "Dark" is ignored, and themeModeFromName() only ever gets one of
    // these three names.
    if (mode != QLatin1String("light") && mode != QLatin1String("dark") && mode != QLatin1String("system"))
        return;
    auto change = m_container->notifier(settingsProvider).setThemeMode(themeModeFromName(mode));
    spawn(QStringLiteral("SettingsView: theme"), saveSetting(*m_container, QStringLiteral("theme"), std::move(change)));
}

void SettingsView::saveDnsServers(const QString &text)
{
    if (!m_container)
        return;
    // The text is passed on as typed. dnsHint() only advises the user and is not consulted here.
    auto change = m_container->notifier(settingsProvider).setDnsServers(text);
    spawn(QStringLiteral("SettingsView: DNS servers"),
        saveSetting(*m_container, QStringLiteral("DNS servers"), std::move(change)));
}

void SettingsView::exportConfig()
{
    if (m_container)
        spawn(QStringLiteral("SettingsView: export"), _exportConfig());
}

QCoro::Task<> SettingsView::_exportConfig()
{
    ProviderContainer &container = *m_container;
    // Copied before the write starts, so a connection change during the wait cannot alter what is
    // exported.
    const std::optional<QString> config = container.read(currentConfigProvider);
    if (!config) {
        showTransientMessage(container, tr("No VPN configuration available. Connect first to generate a config."));
        co_return;
    }
    const QString path = ConfigExportService::defaultTarget();
    std::optional<QString> failure;
    try {
        // The lines after this wait use members, so it has to go through the guard; a bare
        // co_await could resume on a destroyed view.
        co_await m_life.guard(ConfigExportService::write(path, config->toUtf8()));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Resumed only while the screen is shown.
    if (failure) {
        showTransientMessage(container, tr("Failed to export config: ") + *failure, true);
        // Leaves m_exportedConfig as it was, so the text of an earlier successful export can still
        // be copied.
        co_return;
    }
    // Stored before the signal, so a handler can call copyExportedConfig() at once and get the
    // same text as in the file.
    m_exportedConfig = *config;
    Q_EMIT configExported(path);
}

void SettingsView::copyExportedConfig()
{
    // The text stays empty until an export has succeeded in this view.
    if (!m_container || m_exportedConfig.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_exportedConfig);
    showTransientMessage(*m_container, tr("Config copied to clipboard"));
}

namespace {

// Resumes once the connection state is no longer "connecting".
QCoro::Task<> connectSettled(ProviderContainer &container)
{
    if (container.read(connectionStateProvider) != VpnConnectionState::connecting)
        co_return;
    // Lives in the coroutine's frame, which stays in place during the wait, so the listener can
    // hold a reference to it. The subscription is declared after it and is therefore destroyed
    // first.
    QTimer settled;
    settled.setSingleShot(true);
    const Subscription watch
        = container.listen(connectionStateProvider, [&settled](const auto *, const VpnConnectionState &state) {
              // A zero timeout puts the resumption off to the event loop, so the coroutine does
              // not continue, and drop its own subscription, from inside the listener. Several
              // changes in a row just restart the timer, which fires once.
              if (state != VpnConnectionState::connecting)
                  settled.start(0);
          });
    co_await qCoro(&settled, &QTimer::timeout);
}

} // namespace

void SettingsView::signOut()
{
    // Only a weak token is passed, not a guard on the waits: signing out carries on if the screen
    // closes, and the token decides merely whether to navigate afterwards.
    if (m_container)
        spawn(QStringLiteral("SettingsView: sign-out"), _confirmLogout(*m_container, m_life.token()));
}

QCoro::Task<> SettingsView::_confirmLogout(ProviderContainer &container, std::weak_ptr<void> shown)
{
    // A tunnel must not outlive the account that opened it. A connect still
    // running would carry on past a disconnect and bring its tunnel up
    // after it, so it is let finish first.
    co_await connectSettled(container);
    // Also lifts a block the network is under.
    co_await container.notifier(connectionStateProvider).signOut();
    // Reached only when the connection's sign-out has finished without an exception; a failure
    // there ends the sequence with the account still signed in.
    co_await container.notifier(authStateProvider).logout();
    // If the screen has closed, the user may be elsewhere by now and must not be pulled away.
    if (shown.lock())
        container.read(routerProvider)->go(QStringLiteral("/"));
}

void SettingsView::_launchUrl(ProviderContainer &container, const QString &address)
{
    const auto launcher = container.read(urlLauncherProvider);
    const QUrl url(address);
    // A failed launch is tried one more time; the second result is not used.
    if (!launcher->launch(url))
        launcher->launch(url);
}

void SettingsView::openUpgrade()
{
    if (m_container)
        _launchUrl(*m_container, ApiConfig::buyTokenUrl());
}

void SettingsView::openFaq()
{
    if (m_container)
        _launchUrl(*m_container, ApiConfig::faqUrl());
}

void SettingsView::reportProblem()
{
    // The mail link takes the same way as the web pages, the scheme telling the launcher what to
    // open.
    if (m_container)
        _launchUrl(*m_container, QStringLiteral("mailto:") + AppConfig::supportEmail());
}

void SettingsView::openPrivacy()
{
    if (m_container)
        _launchUrl(*m_container, ApiConfig::privacyUrl());
}

void SettingsView::openTerms()
{
    if (m_container)
        _launchUrl(*m_container, ApiConfig::termsUrl());
}

} // namespace vesk
