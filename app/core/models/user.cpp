/*
 * Turns the user JSON into a User by reading its keys through the json helpers, either as required
 * or as optional.
 */
#include "user.h"

#include "json_reader.h"

namespace vesk {

User User::fromJson(const QJsonObject &o)
{
    User u;
    u.id = json::requireInt(o, QStringLiteral("id"));
    u.email = json::optionalString(o, QStringLiteral("email"));
    u.phone = json::optionalString(o, QStringLiteral("phone"));
    u.name = json::optionalString(o, QStringLiteral("name"));
    u.plan = json::requireString(o, QStringLiteral("plan"));
    u.max_devices = json::requireInt(o, QStringLiteral("max_devices"));
    u.plan_expires_at = json::optionalDateTime(o, QStringLiteral("plan_expires_at"));
    // An absent flag counts as not expired.
    u.is_plan_expired = json::optionalBool(o, QStringLiteral("is_plan_expired")).value_or(false);
    // Only the check matters here: User has no status field, so the text is dropped.
    json::requireString(o, QStringLiteral("status"));
    return u;
}

} // namespace vesk
