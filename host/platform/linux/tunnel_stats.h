#pragma once

#include <QtGlobal>

namespace vesk::host {

// The tunnel's traffic as the device counts it, summed over its peers: what
// the service publishes for the desktop, which cannot ask the device itself.
struct TunnelStats
{
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    // Seconds since the epoch of the latest handshake with any peer; 0 while
    // there has been none.
    qint64 lastHandshake = 0;

    friend bool operator==(const TunnelStats &, const TunnelStats &) = default;
};

} // namespace vesk::host
