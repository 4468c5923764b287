/*
 * Builds account records from JSON objects, key by key through the json helpers. Keys read as
 * optional fall back to a default or leave the field without a value, while a device's id and
 * created_at are read as required.
 */
#include "account_records.h"

#include "json_reader.h"

namespace vesk {

Entitlement Entitlement::fromJson(const QJsonObject &o)
{
    Entitlement e;
    e.is_ad_free = json::optionalBool(o, QStringLiteral("is_ad_free")).value_or(false);
    e.session_cap_minutes = json::optionalInt(o, QStringLiteral("session_cap_minutes"));
    e.plan = json::optionalString(o, QStringLiteral("plan")).value_or(QStringLiteral("free"));
    // Without this text the field keeps its initial value.
    if (const auto text = json::optionalString(o, QStringLiteral("expires_at")))
        e.expires_at = json::parseDateTime(*text);
    // Taken from its own key, not worked out from expires_at: a past date without the flag still
    // gives false.
    e.is_expired = json::optionalBool(o, QStringLiteral("is_expired")).value_or(false);
    e.max_devices = json::optionalInt(o, QStringLiteral("max_devices"));
    if (const auto features = json::optionalObject(o, QStringLiteral("features"))) {
        for (const char *key : {"unlimited_session", "split_tunnel", "dns_adblock"})
            json::optionalBool(*features, QString::fromLatin1(key));
    }
    return e;
}

TokenDevice TokenDevice::fromJson(const QJsonObject &o)
{
    TokenDevice d;
    d.id = json::requireInt(o, QStringLiteral("id"));
    d.device_name = json::optionalString(o, QStringLiteral("device_name"));
    d.device_type = json::optionalString(o, QStringLiteral("device_type"));
    d.is_active = json::optionalBool(o, QStringLiteral("is_active")).value_or(false);
    // The name sits one level down, in the nested server object; without that object server_name
    // stays as initialised.
    if (const auto server = json::optionalObject(o, QStringLiteral("server")))
        d.server_name = json::optionalString(*server, QStringLiteral("name"));
    json::requireDateTime(o, QStringLiteral("created_at"));
    json::optionalDateTime(o, QStringLiteral("last_handshake"));
    return d;
}

} // namespace vesk
