/*
 * Builds the two free-session records from JSON through the strict json readers, so a malformed
 * answer throws RecordFormatError and gives no half-filled record.
 */
#include "free_session_records.h"

#include "json_reader.h"

namespace vesk {

FreeConnectResult FreeConnectResult::fromJson(const QJsonObject &data)
{
    FreeConnectResult r;
    r.config = json::requireString(data, QStringLiteral("config"));
    r.session_token = json::requireString(data, QStringLiteral("session_token"));
    r.session_cap_minutes = json::optionalInt(data, QStringLiteral("session_cap_minutes")).value_or(90);
    return r;
}

FreeServerResult FreeServerResult::fromJson(const QJsonObject &answer)
{
    FreeServerResult r {Server::fromJson(json::requireObject(answer, QStringLiteral("server")))};
    // The cap is read only to check its type: the value is dropped, but text there still fails the
    // read.
    if (const auto entitlement = json::optionalObject(answer, QStringLiteral("entitlement")))
        json::optionalInt(*entitlement, QStringLiteral("session_cap_minutes"));
    return r;
}

} // namespace vesk
