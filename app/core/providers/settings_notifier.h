#pragma once

#include "core/models/app_settings.h"
#include "core/providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

class AutostartService;
class PreferenceStore;

// Owns the user's settings: loads them once when the cell is created and
// writes each change under its own key before publishing it.
class SettingsNotifier : public Notifier<AppSettings>
{
public:
    static constexpr auto kAutoConnect = "auto_connect";
    static constexpr auto kKillSwitch = "kill_switch";
    static constexpr auto kDnsServers = "dns_servers";
    static constexpr auto kLastServerId = "last_server_id";
    static constexpr auto kThemeMode = "theme_mode";
    static constexpr auto kStartAtLogin = "start_at_login";
    static constexpr auto kLanAccess = "lan_access";

    AppSettings build(Ref ref) override;

    QCoro::Task<> setAutoConnect(bool value);
    QCoro::Task<> setKillSwitch(bool value);
    QCoro::Task<> setLanAccess(bool value);
    QCoro::Task<> setDnsServers(QString text);
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setLastServerId(qint64 id);
    // Writes or removes the autostart entry first: when that fails, the
    // setter fails and nothing changes.
    QCoro::Task<> setStartAtLogin(bool value);
    // At start, while the setting is on: an entry that is there is written
    // anew (the program may have moved); one that the desktop's own session
    // settings removed turns the setting off. Failures are logged.
    void reconcileStartAtLogin();

private:
    static AppSettings load(PreferenceStore &store);

    std::shared_ptr<PreferenceStore> m_store;
    std::shared_ptr<AutostartService> m_autostart;
};

extern const NotifierProvider<SettingsNotifier> settingsProvider;

} // namespace vesk
