#pragma once

#include "core/models/optional_variant.h"
#include "core/models/state_enums.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

QString themeModeName(ThemeMode mode);
// Exact names "system", "light", "dark"; anything else (or none) is dark.
ThemeMode themeModeFromName(const std::optional<QString> &name);

// The user's preferences. Immutable: a change makes a new value.
struct AppSettings
{
    Q_GADGET
    Q_PROPERTY(bool autoConnect MEMBER autoConnect)
    Q_PROPERTY(bool killSwitch MEMBER killSwitch)
    Q_PROPERTY(QString dnsServers MEMBER dnsServers)
    Q_PROPERTY(QVariant lastServerId READ lastServerIdValue)
    Q_PROPERTY(QString themeMode READ themeModeKey)
    Q_PROPERTY(bool startAtLogin MEMBER startAtLogin)
    Q_PROPERTY(bool lanAccess MEMBER lanAccess)
public:
    bool autoConnect = false;
    bool killSwitch = false;
    // As the user typed it: addresses separated by commas; empty means the
    // DNS servers of the server's own configuration.
    QString dnsServers = QStringLiteral("8.8.8.8,1.1.1.1");
    std::optional<qint64> lastServerId;
    ThemeMode themeMode = ThemeMode::dark;
    // The desktop starts the client (minimised) when the user logs in.
    bool startAtLogin = false;
    // With the Kill Switch on, the local networks stay reachable too while it
    // holds the network closed, and beside the tunnel.
    bool lanAccess = false;

    // Absent arguments keep the current value, so lastServerId cannot be
    // set back to none this way.
    AppSettings copyWith(std::optional<bool> autoConnect = std::nullopt, std::optional<bool> killSwitch = std::nullopt,
        std::optional<QString> dnsServers = std::nullopt, std::optional<qint64> lastServerId = std::nullopt,
        std::optional<ThemeMode> themeMode = std::nullopt, std::optional<bool> startAtLogin = std::nullopt,
        std::optional<bool> lanAccess = std::nullopt) const;

    QVariant lastServerIdValue() const { return optionalVariant(lastServerId); }
    QString themeModeKey() const { return themeModeName(themeMode); }

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};

} // namespace vesk
