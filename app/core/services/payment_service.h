#pragma once

#include "core/models/plan.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <memory>
#include <stdexcept>

namespace vesk {

class ApiClient;

// Plans could not be read: the network, the status, or the list itself.
// Its text is "Failed to load plans: " followed by the cause.
class PlanLoadError : public std::runtime_error
{
public:
    explicit PlanLoadError(const QString &cause);
};

// The plans the backend offers, in the order it sends them.
class PaymentService
{
public:
    explicit PaymentService(std::shared_ptr<ApiClient> api) : m_api(std::move(api)) { }

    // GET /plans. Any failure, of the request or of one plan, fails the
    // whole list with PlanLoadError.
    QCoro::Task<QList<Plan>> getPlans();

    // The `data` list of an answer; throws RecordFormatError when it is
    // missing, not a list, or holds a plan that does not read.
    static QList<Plan> plansFrom(const QJsonObject &answer);

private:
    std::shared_ptr<ApiClient> m_api;
};

} // namespace vesk
