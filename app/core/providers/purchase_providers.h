#pragma once

#include "core/models/plan.h"
#include "core/providers/provider.h"
#include "core/services/payment_service.h"

#include <QList>

#include <memory>

namespace vesk {

extern const Provider<std::shared_ptr<PaymentService>> paymentServiceProvider;
// The plans on offer, read once and kept; "Retry" invalidates it.
extern const FutureProvider<QList<Plan>> plansProvider;

} // namespace vesk
