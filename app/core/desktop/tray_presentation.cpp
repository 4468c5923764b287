/*
 * Turns a connection state, with an optional server label and block reason, into the tray's icon
 * path and tooltip, keeping no state between calls.
 */
#include "tray_presentation.h"

#include <QCoreApplication>

namespace vesk {

TrayPresentation trayPresentation(
    VpnConnectionState state, const std::optional<QString> &serverLabel, const std::optional<QString> &block)
{
    switch (state) {
    case VpnConnectionState::connecting:
        return {QStringLiteral("assets/icons/tray_connecting.png"), QStringLiteral("Vesk VPN — Connecting…")};
    case VpnConnectionState::connected: {
        QString tooltip = QStringLiteral("Vesk VPN — Connected");
        // An empty label counts as none, so no separator is left dangling; "Oslo" gives "Vesk VPN
        // — Connected · Oslo".
        if (serverLabel && !serverLabel->isEmpty())
            tooltip += QStringLiteral(" · ") + *serverLabel;
        return {QStringLiteral("assets/icons/tray_connected.png"), tooltip};
    }
    case VpnConnectionState::disconnecting:
        // Shares the connecting picture, so only the tooltip tells the two apart.
        return {QStringLiteral("assets/icons/tray_connecting.png"), QStringLiteral("Vesk VPN — Disconnecting…")};
    case VpnConnectionState::disconnected:
        if (block) {
            return {QStringLiteral("assets/icons/tray_blocked.png"),
                QCoreApplication::translate("TrayPresentation", "Vesk VPN — Blocked: %1").arg(*block)};
        }
        // Without a block, this falls to the final return, which also covers values outside the
        // enumerators.
        break;
    }
    return {QStringLiteral("assets/icons/tray_disconnected.png"), QStringLiteral("Vesk VPN — Disconnected")};
}

} // namespace vesk
