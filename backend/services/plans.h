#pragma once

#include <QJsonArray>
#include <QString>

namespace vesk::backend {

// The provider's plans: what they cost and how many devices they allow.
struct PlanInfo
{
    qint64 id;
    QString code;
    QString name;
    double price;
    int durationDays;
    int maxDevices;
    QString description;
};

class Plans
{
public:
    static constexpr int kFreeMaxDevices = 1;

    static const QList<PlanInfo> &all();
    static const PlanInfo *byCode(const QString &code);
    static int maxDevicesFor(const QString &planCode);
    // Accounts name their tier: "premium" or "free".
    static bool isPremium(const QString &plan) { return plan == QLatin1String("premium"); }
    // The `data` list of GET /plans.
    static QJsonArray toJson();
};

} // namespace vesk::backend
