/*
 * Holds the paid plans as a fixed list in the program, looks them up by code and renders them as
 * JSON. The other methods read that one list, so a plan added there shows up in the lookups and in
 * the output alike.
 */
#include "plans.h"

#include <QJsonObject>

namespace vesk::backend {

const QList<PlanInfo> &Plans::all()
{
    // Built once, on the first call, and never changed after, so the pointers that byCode hands
    // out stay valid while the program runs.
    static const QList<PlanInfo> plans {
        {1, QStringLiteral("premium_weekly"), QStringLiteral("Premium Weekly"), 199, 7, 3,
            QStringLiteral("A week of Premium: every server, no ads, no time limit.")},
        {2, QStringLiteral("premium_monthly"), QStringLiteral("Premium Monthly"), 499, 30, 3,
            QStringLiteral("Our most popular plan: every server, no ads, no time limit.")},
        {3, QStringLiteral("premium_yearly"), QStringLiteral("Premium Yearly"), 4499, 365, 5,
            QStringLiteral("A full year of Premium for five devices, at the best price.")},
    };
    return plans;
}

const PlanInfo *Plans::byCode(const QString &code)
{
    for (const PlanInfo &plan : all()) {
        if (plan.code == code)
            return &plan;
    }
    return nullptr;
}

int Plans::maxDevicesFor(const QString &planCode)
{
    // A code that matches no plan, including an empty one, gets the free allowance of 1 device;
    // "premium_yearly" gets 5.
    const PlanInfo *plan = byCode(planCode);
    return plan ? plan->maxDevices : kFreeMaxDevices;
}

QJsonArray Plans::toJson()
{
    QJsonArray list;
    for (const PlanInfo &plan : all()) {
        // The device line among the features is made from maxDevices, so it cannot drift from
        // max_devices: the yearly plan reads "5 devices".
        list.append(QJsonObject {
            {QStringLiteral("id"), plan.id},
            {QStringLiteral("name"), plan.name},
            {QStringLiteral("code"), plan.code},
            {QStringLiteral("price"), plan.price},
            {QStringLiteral("currency"), QStringLiteral("KES")},
            {QStringLiteral("duration_days"), plan.durationDays},
            {QStringLiteral("max_devices"), plan.maxDevices},
            {QStringLiteral("description"), plan.description},
            {QStringLiteral("features"),
                QJsonArray {QStringLiteral("All server locations"), QStringLiteral("No ads"),
                    QStringLiteral("Unlimited session time"), QStringLiteral("%1 devices").arg(plan.maxDevices)}},
            {QStringLiteral("is_active"), true},
        });
    }
    return list;
}

} // namespace vesk::backend
