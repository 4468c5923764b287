#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// The signed-in user, from GET /user.
struct User
{
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> name;
    QString plan;
    qint64 max_devices = 0;
    std::optional<QDateTime> plan_expires_at;
    bool is_plan_expired = false;

    static User fromJson(const QJsonObject &object);
};

} // namespace vesk
