/*
 * Maps theme modes to names and back, and builds changed copies of the settings. Reading a name
 * reuses the writing function, so the two directions cannot drift apart.
 */
#include "app_settings.h"

namespace vesk {

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    // Shares the final return with values outside the enum, so every path yields a name.
    case ThemeMode::dark:
        break;
    }
    return QStringLiteral("dark");
}

ThemeMode themeModeFromName(const std::optional<QString> &name)
{
    // A new mode must join this list too, or its name reads back as dark. Matching is
    // case-sensitive: "Light" gives dark.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (name && *name == themeModeName(mode))
            return mode;
    }
    return ThemeMode::dark;
}

AppSettings AppSettings::copyWith(std::optional<bool> autoConnect_, std::optional<bool> killSwitch_,
    std::optional<QString> dnsServers_, std::optional<qint64> lastServerId_, std::optional<ThemeMode> themeMode_,
    std::optional<bool> startAtLogin_, std::optional<bool> lanAccess_) const
{
    AppSettings next = *this;
    // Tests presence, not truth: a passed false still overwrites true.
    if (autoConnect_)
        next.autoConnect = *autoConnect_;
    if (killSwitch_)
        next.killSwitch = *killSwitch_;
    if (dnsServers_)
        next.dnsServers = *dnsServers_;
    if (lastServerId_)
        next.lastServerId = *lastServerId_;
    if (themeMode_)
        next.themeMode = *themeMode_;
    if (startAtLogin_)
        next.startAtLogin = *startAtLogin_;
    if (lanAccess_)
        next.lanAccess = *lanAccess_;
    return next;
}

} // namespace vesk
