#pragma once

#include "core/models/app_settings.h"
#include "core/providers/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vesk {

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

    AppSettings build(Ref ref) override;

    QCoro::Task<> setAutoConnect(bool value);
    QCoro::Task<> setKillSwitch(bool value);
    QCoro::Task<> setDnsServers(QString text);
    QCoro::Task<> setThemeMode(ThemeMode mode);
    QCoro::Task<> setLastServerId(qint64 id);

private:
    static AppSettings load(PreferenceStore &store);

    std::shared_ptr<PreferenceStore> m_store;
};

extern const NotifierProvider<SettingsNotifier> settingsProvider;

} // namespace vesk
