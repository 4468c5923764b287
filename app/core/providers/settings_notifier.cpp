/*
 * Keeps the user's settings in memory and in the preference store. Creating the cell fetches the
 * store and the autostart service and loads the saved values; after that each setter writes its
 * key and then publishes a new state. A write that throws therefore leaves the published state as
 * it was. The start-at-login setting also has an entry outside the store, so its setter and the
 * reconcile step keep the two in agreement.
 */
#include "settings_notifier.h"

#include "core/providers/service_providers.h"

#include <QDebug>

namespace vesk {

const NotifierProvider<SettingsNotifier> settingsProvider {QStringLiteral("settingsProvider")};

AppSettings SettingsNotifier::build(Ref ref)
{
    // Loaded at creation, before anyone can change a setting, so a change
    // made right after start is never overwritten by the load.
    m_store = ref.read(preferenceStoreProvider);
    m_autostart = ref.read(autostartServiceProvider);
    // Both services are assigned before this, so the setters still work after a failed load. The
    // load fills a local object, so a failure part way yields the defaults as a whole, not a
    // mixture.
    try {
        return load(*m_store);
    } catch (const std::exception &e) {
        qDebug().noquote() << "SettingsNotifier: load failed:" << e.what();
        return AppSettings {};
    }
}

AppSettings SettingsNotifier::load(PreferenceStore &store)
{
    const AppSettings defaults;
    AppSettings s;
    s.autoConnect = store.getBool(QString::fromLatin1(kAutoConnect)).value_or(defaults.autoConnect);
    s.killSwitch = store.getBool(QString::fromLatin1(kKillSwitch)).value_or(defaults.killSwitch);
    s.dnsServers = store.getString(QString::fromLatin1(kDnsServers)).value_or(defaults.dnsServers);
    // No default is filled in here: without a stored id, none is set.
    s.lastServerId = store.getInt(QString::fromLatin1(kLastServerId));
    s.themeMode = themeModeFromName(store.getString(QString::fromLatin1(kThemeMode)));
    s.startAtLogin = store.getBool(QString::fromLatin1(kStartAtLogin)).value_or(defaults.startAtLogin);
    s.lanAccess = store.getBool(QString::fromLatin1(kLanAccess)).value_or(defaults.lanAccess);
    return s;
}

QCoro::Task<> SettingsNotifier::setAutoConnect(bool value)
{
    m_store->setBool(QString::fromLatin1(kAutoConnect), value);
    setState(state().copyWith(value));
    co_return;
}

QCoro::Task<> SettingsNotifier::setKillSwitch(bool value)
{
    m_store->setBool(QString::fromLatin1(kKillSwitch), value);
    // The arguments of copyWith are positional and nullopt means "keep": here autoConnect is kept
    // and killSwitch replaced.
    setState(state().copyWith(std::nullopt, value));
    co_return;
}

QCoro::Task<> SettingsNotifier::setLanAccess(bool value)
{
    m_store->setBool(QString::fromLatin1(kLanAccess), value);
    AppSettings next = state();
    next.lanAccess = value;
    setState(next);
    co_return;
}

QCoro::Task<> SettingsNotifier::setDnsServers(QString text)
{
    m_store->setString(QString::fromLatin1(kDnsServers), text);
    setState(state().copyWith(std::nullopt, std::nullopt, text));
    co_return;
}

QCoro::Task<> SettingsNotifier::setThemeMode(ThemeMode mode)
{
    // Stored by name; load() turns it back with themeModeFromName, so the two functions must agree
    // on the names.
    m_store->setString(QString::fromLatin1(kThemeMode), themeModeName(mode));
    setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, mode));
    co_return;
}

QCoro::Task<> SettingsNotifier::setLastServerId(qint64 id)
{
    m_store->setInt(QString::fromLatin1(kLastServerId), id);
    setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, id));
    co_return;
}

QCoro::Task<> SettingsNotifier::setStartAtLogin(bool value)
{
    // Taken before the entry is touched, as the rollback needs it. Example: no entry and value
    // true; enable() writes one, the store throws, hadEntry is false, so disable() removes it
    // again.
    const bool hadEntry = m_autostart->isEnabled();
    if (value)
        m_autostart->enable();
    else
        m_autostart->disable();
    try {
        m_store->setBool(QString::fromLatin1(kStartAtLogin), value);
    } catch (...) {
        // Not stored: the entry goes back to what it was.
        try {
            hadEntry ? m_autostart->enable() : m_autostart->disable();
        } catch (const std::exception &e) {
            // Logged and not passed on, so that the caller gets the storage error rethrown below.
            qDebug().noquote() << "SettingsNotifier: start at login failed:" << e.what();
        }
        throw;
    }
    setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, value));
    co_return;
}

void SettingsNotifier::reconcileStartAtLogin()
{
    if (!state().startAtLogin)
        return;
    try {
        if (m_autostart->isEnabled()) {
            m_autostart->enable();
            return;
        }
        // Stored before it is published: if the write throws, the setting stays on.
        m_store->setBool(QString::fromLatin1(kStartAtLogin), false);
        setState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false));
    } catch (const std::exception &e) {
        qDebug().noquote() << "SettingsNotifier: start at login failed:" << e.what();
    }
}

} // namespace vesk
