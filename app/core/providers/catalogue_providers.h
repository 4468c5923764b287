#pragma once

#include "core/models/peer.h"
#include "core/models/server.h"
#include "core/providers/provider.h"

#include <QColor>
#include <QList>

#include <optional>

namespace vesk {

// The servers the user may pick: the account's catalogue when signed in, the
// free one otherwise, only available servers, the last good list when the
// backend cannot be reached.
extern const FutureProvider<QList<Server>> serversProvider;
extern const StateProvider<std::optional<Server>> selectedServerProvider;
// The backend's recommendation, none when it is not available.
extern const FutureProvider<std::optional<Server>> recommendedServerProvider;
// The free server of a signed-out user; none when signed in or on failure.
extern const FutureProvider<std::optional<Server>> freeServerProvider;
extern const FutureProvider<QList<Peer>> peersProvider;
// 0 connect, 1 servers, 2 statistics, 3 profile.
extern const StateProvider<int> homeTabIndexProvider;

// The least loaded server of each of US, GB, DE, JP, SG, in that order.
QList<Server> _pickRepresentatives(const QList<Server> &servers);

struct ServerQuality
{
    QString label;
    QRgb color;
    friend bool operator==(const ServerQuality &, const ServerQuality &) = default;
};

ServerQuality serverQualityFor(double loadPercent);

} // namespace vesk
