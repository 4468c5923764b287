/*
 * Carries the account data as a Qt gadget that can be passed by value and read through properties.
 * Plain fields are bound directly, while the std::optional ones pass through QVariant getters
 * built on optionalVariant, since a QVariant can express a missing value to QML.
 */
#pragma once

#include "core/models/optional_variant.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// The signed-in user, from GET /user.
struct User
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QVariant email READ emailValue)
    Q_PROPERTY(QVariant phone READ phoneValue)
    Q_PROPERTY(QVariant name READ nameValue)
    Q_PROPERTY(QString plan MEMBER plan)
    Q_PROPERTY(qint64 max_devices MEMBER max_devices)
    Q_PROPERTY(QVariant plan_expires_at READ planExpiresAtValue)
    Q_PROPERTY(bool is_plan_expired MEMBER is_plan_expired)
public:
    qint64 id = 0;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> name;
    QString plan;
    qint64 max_devices = 0;
    std::optional<QDateTime> plan_expires_at;
    bool is_plan_expired = false;

    // Requires id, plan, max_devices and status; the status is read but not kept.
    static User fromJson(const QJsonObject &object);

    QVariant emailValue() const { return optionalVariant(email); }
    QVariant phoneValue() const { return optionalVariant(phone); }
    QVariant nameValue() const { return optionalVariant(name); }
    QVariant planExpiresAtValue() const { return optionalVariant(plan_expires_at); }
};

} // namespace vesk
