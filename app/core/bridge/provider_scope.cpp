#include "provider_scope.h"

#include "core/bridge/icon_image_provider.h"
#include "core/bridge/local_only_network_access_manager.h"
#include "core/providers/provider_container.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>

#include <stdexcept>

namespace vesk {

namespace {
constexpr auto kProperty = "_vesk_provider_container";
}

void ProviderScope::attach(QQmlEngine *engine, ProviderContainer *container)
{
    // Everything a screen relies on besides the cells: awaitable tasks, the
    // themed icons, and a network that reaches nothing.
    static const bool tasksRegistered = [] {
        QCoro::Qml::registerTypes();
        return true;
    }();
    Q_UNUSED(tasksRegistered);
    if (!engine->imageProvider(QString::fromLatin1(IconImageProvider::kId)))
        engine->addImageProvider(QString::fromLatin1(IconImageProvider::kId), new IconImageProvider);
    // Before anything loads: the engine makes its manager on first use.
    engine->setNetworkAccessManagerFactory(LocalOnlyNetworkAccessManager::factory());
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
    // An object without a QML context has no engine, which ends in the logic_error above.
    return of(qmlEngine(qmlObject));
}

} // namespace vesk
