/*
 * Pairs the tray's icon path with its tooltip as one comparable value.
 */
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

TrayPresentation trayPresentation(VpnConnectionState state, const std::optional<QString> &serverLabel);

} // namespace vesk
