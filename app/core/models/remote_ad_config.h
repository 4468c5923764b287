#pragma once

#include <QJsonObject>

namespace vesk {

// The moment asking for an interstitial ad.
enum class AdTrigger { disconnect, returnHome, sessionExpired, resume };

// One switch per placement, named by its JSON key.
struct AdPlacements
{
    bool resume = false;
    bool disconnect = true;
    bool return_home = true;
    bool session_expiry = true;
    bool stats_native = false;

    bool allows(AdTrigger trigger) const;
    friend bool operator==(const AdPlacements &, const AdPlacements &) = default;
};

// The backend's ad configuration. Reading: a missing or null key takes its
// default and "placements" that is not an object gives the default
// placements; a value of the wrong type makes the whole document unreadable
// (RecordFormatError). Writing always gives every key.
struct RemoteAdConfig
{
    bool enabled = true;
    AdPlacements placements;
    qint64 frequency_cap_per_hour = 5;
    qint64 min_interval_seconds = 90;
    qint64 resume_min_background_seconds = 30;

    static RemoteAdConfig defaults() { return {}; }
    static RemoteAdConfig fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
    friend bool operator==(const RemoteAdConfig &, const RemoteAdConfig &) = default;
};

} // namespace vesk
