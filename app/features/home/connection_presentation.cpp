/*
 * Turns a connection state, a block flag, durations and a server's data into the connect page's
 * texts, colours and bar count. The overloads with a block flag ask showsBlock first and otherwise
 * defer to the plain ones, so text and colour switch to the blocked form together. Nothing is kept
 * between calls.
 */
#include "connection_presentation.h"

#include "core/app_theme.h"

#include <algorithm>
#include <cmath>

namespace vesk {

QString ConnectionPresentation::badgeText(VpnConnectionState state)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // state is added.
    switch (state) {
    case VpnConnectionState::connecting:
        return tr("CONNECTING…");
    case VpnConnectionState::connected:
        return tr("YOU ARE CONNECTED");
    case VpnConnectionState::disconnecting:
        return tr("DISCONNECTING…");
    case VpnConnectionState::disconnected:
        break;
    }
    return tr("NOT CONNECTED");
}

QColor ConnectionPresentation::stateColor(VpnConnectionState state)
{
    switch (state) {
    case VpnConnectionState::connected:
        return AppTheme::stateConnected;
    case VpnConnectionState::connecting:
    case VpnConnectionState::disconnecting:
        return AppTheme::stateBusy;
    case VpnConnectionState::disconnected:
        break;
    }
    return AppTheme::stateIdle;
}

QString ConnectionPresentation::badgeText(VpnConnectionState state, bool blocked)
{
    return showsBlock(state, blocked) ? tr("BLOCKED") : badgeText(state);
}

QColor ConnectionPresentation::stateColor(VpnConnectionState state, bool blocked)
{
    return showsBlock(state, blocked) ? AppTheme::stateBlocked : stateColor(state);
}

bool ConnectionPresentation::showsBlock(VpnConnectionState state, bool blocked)
{
    return blocked && state == VpnConnectionState::disconnected;
}

bool ConnectionPresentation::isBusy(VpnConnectionState state)
{
    return state == VpnConnectionState::connecting || state == VpnConnectionState::disconnecting;
}

QString ConnectionPresentation::elapsedText(std::optional<std::chrono::milliseconds> elapsed)
{
    // Fractions of a second are dropped: 3,725,900 ms is 3725 s, which gives 1, 2 and 5, shown as
    // "01:02:05".
    const qint64 total = elapsed ? std::max<qint64>(0, elapsed->count() / 1000) : 0;
    const auto pad = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return pad(total / 3600) + QLatin1Char(':') + pad(total / 60 % 60) + QLatin1Char(':') + pad(total % 60);
}

QString ConnectionPresentation::remainingText(std::chrono::milliseconds remaining)
{
    const qint64 seconds = std::max<qint64>(0, remaining.count() / 1000);
    if (seconds < 60)
        return tr("%1s left").arg(seconds);
    // Adding 59 before the division rounds up: 60 s gives 119 / 60 = 1, and 121 s gives 180 / 60 =
    // 3.
    return tr("%1 min left").arg((seconds + 59) / 60);
}

QString ConnectionPresentation::serverCodeLine(const Server &server)
{
    QString address = QStringLiteral("—");
    // An address that is present but empty counts as missing.
    if (server.public_ip && !server.public_ip->isEmpty())
        address = *server.public_ip;
    else if (!server.hostname.isEmpty())
        address = server.hostname;
    return server.country_code.toUpper() + QLatin1Char('-') + QString::number(server.id) + QStringLiteral("  ·  ")
        + address;
}

int ConnectionPresentation::signalBars(double loadPercent)
{
    // NaN would pass through the clamp, and lround has no defined result for it.
    if (!std::isfinite(loadPercent))
        return 1;
    // A load of 60 gives 1.6, so 2 bars; a load of 130 gives -1.2, held at 1.
    const double bars = std::clamp(4.0 - loadPercent / 25.0, 1.0, 4.0);
    return static_cast<int>(std::lround(bars));
}

} // namespace vesk
