#pragma once

#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"

#include <QColor>
#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <optional>

namespace vesk {

// How the connect page puts the connection into words and colours: the
// state's badge, the running time, the free time left, a server's code line
// and signal bars. Pure functions, so each rule is checked on its own.
class ConnectionPresentation
{
    Q_DECLARE_TR_FUNCTIONS(ConnectionPresentation)
public:
    ConnectionPresentation() = delete;

    static QString badgeText(VpnConnectionState state);
    // Disconnected under a block: "BLOCKED"; otherwise the state's text.
    static QString badgeText(VpnConnectionState state, bool blocked);
    // The badge's colour; the button takes the theme's primary colour
    // instead while disconnected.
    static QColor stateColor(VpnConnectionState state);
    static QColor stateColor(VpnConnectionState state, bool blocked);
    // Whether a block shows: only while nothing is under way, since a
    // connecting or disconnecting state says more at that moment.
    static bool showsBlock(VpnConnectionState state, bool blocked);
    // Connecting or disconnecting: the button takes no taps then.
    static bool isBusy(VpnConnectionState state);
    // "hh:mm:ss", hours unwrapped and at least two digits; "00:00:00" while
    // the time is not known.
    static QString elapsedText(std::optional<std::chrono::milliseconds> elapsed);
    // "59s left" under a minute, else whole minutes rounded up ("2 min left"
    // for 61 s); negative times count as zero.
    static QString remainingText(std::chrono::milliseconds remaining);
    // "KE-7  ·  203.0.113.7": code, id and the public address, else the host
    // name, else a dash.
    static QString serverCodeLine(const Server &server);
    // 4 − load/25, rounded and held within 1…4.
    static int signalBars(double loadPercent);
};

} // namespace vesk
