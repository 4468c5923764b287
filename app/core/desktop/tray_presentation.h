#pragma once

#include "core/models/vpn_connection_state.h"

#include <QString>

#include <optional>

namespace vesk {

struct TrayPresentation
{
    // Must end in a four-character suffix: iconFor() chops it off to build the sized names.
    QString iconAsset; // "assets/icons/tray_….png"
    QString tooltip;
    friend bool operator==(const TrayPresentation &, const TrayPresentation &) = default;
};

// `block` is why the network is blocked, when it is: shown while
// disconnected, since a connect or disconnect under way says more.
TrayPresentation trayPresentation(VpnConnectionState state, const std::optional<QString> &serverLabel,
    const std::optional<QString> &block = std::nullopt);

} // namespace vesk
