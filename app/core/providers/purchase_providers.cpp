/*
 * Wires the payment service to the API client and loads the plans through it.
 */
#include "purchase_providers.h"

#include "core/providers/api_providers.h"

namespace vesk {

const Provider<std::shared_ptr<PaymentService>> paymentServiceProvider {QStringLiteral("paymentServiceProvider"),
    [](Ref ref) { return std::make_shared<PaymentService>(ref.watch(apiClientProvider)); }};

const FutureProvider<QList<Plan>> plansProvider {
    QStringLiteral("plansProvider"), [](Ref ref) -> QCoro::Task<QList<Plan>> {
        // The coroutine holds its own pointer, so the service outlives the request.
        const auto payments = ref.watch(paymentServiceProvider);
        co_return co_await payments->getPlans();
    }};

} // namespace vesk
