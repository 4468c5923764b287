/*
 * Shows the plans held by one provider cell and leads on to the pricing page or to activation. A
 * change in the cell rebuilds phase, error text and plan list together and announces them with one
 * signal, while the opening flag has its own. Retrying only invalidates the cell; the outcome
 * comes back through the same listener.
 */
#include "purchase_view.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/purchase_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/url_launcher.h"

#include <QUrl>

namespace vesk {

void PurchaseView::componentComplete()
{
    attach(ProviderScope::of(this));
}

void PurchaseView::attach(ProviderContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
    // The listener ignores the values it is handed, as update() reads the cell itself. The direct
    // call that follows fills the fields without waiting for a change.
    m_subscriptions.push_back(container.listen(plansProvider, [this](const auto *, const auto &) { update(); }));
    update();
}

QVariantMap PurchaseView::planEntry(const Plan &plan)
{
    // The keys are the names QML reads from each entry, so renaming one breaks the delegates
    // without a compile error. Price and duration are passed as ready text.
    return {
        {QStringLiteral("name"), plan.name},
        {QStringLiteral("code"), plan.code},
        {QStringLiteral("formattedPrice"), plan.formattedPrice()},
        {QStringLiteral("durationLabel"), plan.durationLabel()},
        {QStringLiteral("maxDevices"), plan.max_devices},
        {QStringLiteral("highlighted"), plan.isHighlighted()},
    };
}

void PurchaseView::update()
{
    const AsyncValue<QList<Plan>> &plans = m_container->read(plansProvider);
    m_phase = plans.isLoading() ? QStringLiteral("loading")
        : plans.hasError()      ? QStringLiteral("error")
                                : QStringLiteral("value");
    // The failure's text form, as the screen has always shown it.
    m_errorText = plans.hasError() ? tr("Error loading plans: ") + QStringLiteral("Exception: ") + plans.errorText()
                                   : QString();
    // Emptied on each pass, so the list holds entries only while the cell has data and an old list
    // does not linger beside an error.
    m_plans.clear();
    if (plans.hasData()) {
        for (const Plan &plan : *plans.value())
            m_plans.append(planEntry(plan));
    }
    Q_EMIT plansChanged();
}

void PurchaseView::retry()
{
    if (m_container)
        m_container->invalidate(plansProvider);
}

void PurchaseView::setOpening(bool opening)
{
    if (m_opening == opening)
        return;
    m_opening = opening;
    Q_EMIT openingChanged();
}

void PurchaseView::openWebPurchase()
{
    // A further call while the page is being opened is dropped, so one press does not launch it
    // twice.
    if (m_container && !m_opening)
        _openWebPurchase();
}

void PurchaseView::_openWebPurchase()
{
    setOpening(true);
    const QUrl page(ApiConfig::pricingUrl());
    // The second launch runs only if the first returned false, and the message appears only if
    // both did.
    const auto launcher = m_container->read(urlLauncherProvider);
    // A second try stands in for the launcher's default mode.
    if (!launcher->launch(page) && !launcher->launch(page))
        showTransientMessage(*m_container, tr("Could not open purchase page"), true);
    setOpening(false);
}

void PurchaseView::openActivation()
{
    if (!m_container)
        return;
    const auto router = m_container->read(routerProvider);
    const QString activation = QStringLiteral("/activation");
    // When the current path is not this screen's own, there is nothing of its own to replace, so
    // activation simply goes on top.
    if (router->current().path != QLatin1String("/purchase")) {
        router->push(activation);
        return;
    }
    // In place of this screen: back one step and forward to activation, or
    // activation alone when nothing was below.
    if (router->pop())
        router->push(activation);
    else
        router->go(activation);
}

} // namespace vesk
