/*
 * Reads the ad configuration from JSON, writes it back, and answers whether a trigger's placement
 * is switched on. Each key falls back to the default held by a freshly built record, so the
 * defaults live only in the struct. The writer uses the same keys as the reader, so a written
 * configuration reads back with the same values.
 */
#include "remote_ad_config.h"

#include "core/models/json_reader.h"

namespace vesk {

// Looks only at the placement's own switch; enabled and the frequency limits belong to
// RemoteAdConfig and play no part here. No trigger maps to stats_native.
bool AdPlacements::allows(AdTrigger trigger) const
{
    switch (trigger) {
    case AdTrigger::disconnect:
        return disconnect;
    case AdTrigger::returnHome:
        return return_home;
    case AdTrigger::sessionExpired:
        return session_expiry;
    case AdTrigger::resume:
        return resume;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

namespace {

AdPlacements placementsFromJson(const QJsonValue &value)
{
    AdPlacements placements;
    // Missing, null, text or a list all end here without an error. Inside an object the rule is
    // stricter: "resume": "yes" throws.
    if (!value.isObject())
        return placements;
    const QJsonObject object = value.toObject();
    // placements still holds its default when value_or reads it, so an absent key leaves the field
    // unchanged.
    placements.resume = json::optionalBool(object, QStringLiteral("resume")).value_or(placements.resume);
    placements.disconnect = json::optionalBool(object, QStringLiteral("disconnect")).value_or(placements.disconnect);
    placements.return_home = json::optionalBool(object, QStringLiteral("return_home")).value_or(placements.return_home);
    placements.session_expiry
        = json::optionalBool(object, QStringLiteral("session_expiry")).value_or(placements.session_expiry);
    placements.stats_native
        = json::optionalBool(object, QStringLiteral("stats_native")).value_or(placements.stats_native);
    return placements;
}

} // namespace

RemoteAdConfig RemoteAdConfig::fromJson(const QJsonObject &object)
{
    RemoteAdConfig config;
    config.enabled = json::optionalBool(object, QStringLiteral("enabled")).value_or(config.enabled);
    // Passes the raw value, since optionalObject would throw on a "placements" of another type.
    config.placements = placementsFromJson(object.value(QStringLiteral("placements")));
    config.frequency_cap_per_hour
        = json::optionalInt(object, QStringLiteral("frequency_cap_per_hour")).value_or(config.frequency_cap_per_hour);
    config.min_interval_seconds
        = json::optionalInt(object, QStringLiteral("min_interval_seconds")).value_or(config.min_interval_seconds);
    config.resume_min_background_seconds = json::optionalInt(object, QStringLiteral("resume_min_background_seconds"))
                                               .value_or(config.resume_min_background_seconds);
    return config;
}

QJsonObject RemoteAdConfig::toJson() const
{
    // Placements are nested under their own key, as the reader expects.
    QJsonObject placementsJson;
    placementsJson.insert(QStringLiteral("resume"), placements.resume);
    placementsJson.insert(QStringLiteral("disconnect"), placements.disconnect);
    placementsJson.insert(QStringLiteral("return_home"), placements.return_home);
    placementsJson.insert(QStringLiteral("session_expiry"), placements.session_expiry);
    placementsJson.insert(QStringLiteral("stats_native"), placements.stats_native);
    QJsonObject json;
    json.insert(QStringLiteral("enabled"), enabled);
    json.insert(QStringLiteral("placements"), placementsJson);
    json.insert(QStringLiteral("frequency_cap_per_hour"), frequency_cap_per_hour);
    json.insert(QStringLiteral("min_interval_seconds"), min_interval_seconds);
    json.insert(QStringLiteral("resume_min_background_seconds"), resume_min_background_seconds);
    return json;
}

} // namespace vesk
