#include "provider_scope.h"

#include "core/providers/provider_container.h"

#include <QQmlEngine>

#include <stdexcept>

namespace vesk {

namespace {
constexpr auto kProperty = "_vesk_provider_container";
}

void ProviderScope::attach(QQmlEngine *engine, ProviderContainer *container)
{
    engine->setProperty(kProperty, QVariant::fromValue(static_cast<void *>(container)));
}

ProviderContainer &ProviderScope::of(QQmlEngine *engine)
{
    void *container = engine ? engine->property(kProperty).value<void *>() : nullptr;
    if (!container)
        throw std::logic_error("no state-cell container attached to this QML engine");
    return *static_cast<ProviderContainer *>(container);
}

ProviderContainer &ProviderScope::of(const QObject *qmlObject)
{
    return of(qmlEngine(qmlObject));
}

} // namespace vesk
