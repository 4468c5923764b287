#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesk {

// Who is signed in. The signed-out state has is_authenticated false and every
// optional field absent.
struct AuthState
{
    bool is_authenticated = false;
    std::optional<qint64> user_id;
    std::optional<QString> name;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> plan;
    std::optional<qint64> max_devices;
    std::optional<QDateTime> plan_expires_at;
    bool is_plan_expired = false;
    std::optional<qint64> session_cap_minutes;

    static AuthState signedOut() { return {}; }
    friend bool operator==(const AuthState &, const AuthState &) = default;
};

} // namespace vesk
