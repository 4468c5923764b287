/*
 * Fetches the plans and turns a failure of the request or of the parsing into one PlanLoadError
 * that carries a description of the cause.
 */
#include "payment_service.h"

#include "core/models/json_reader.h"
#include "core/providers/async_value.h"
#include "core/services/api_client.h"

namespace vesk {

PlanLoadError::PlanLoadError(const QString &cause)
    : std::runtime_error((QStringLiteral("Failed to load plans: ") + cause).toStdString())
{
}

QList<Plan> PaymentService::plansFrom(const QJsonObject &answer)
{
    const QJsonValue data = answer.value(QStringLiteral("data"));
    // A missing "data" is undefined and fails this check too, while an empty list passes.
    if (!data.isArray())
        throw RecordFormatError(QStringLiteral("\"data\": expected a list of plans"));
    return json::readList<Plan>(data.toArray(), &Plan::fromJson);
}

QCoro::Task<QList<Plan>> PaymentService::getPlans()
{
    std::exception_ptr failure;
    QList<Plan> plans;
    try {
        plans = plansFrom(co_await m_api->get(QStringLiteral("/plans")));
    } catch (...) {
        failure = std::current_exception();
    }
    // The pointer stays null unless something was thrown, so plans are returned only after a
    // complete read.
    if (failure)
        throw PlanLoadError(describeError(failure));
    co_return plans;
}

} // namespace vesk
