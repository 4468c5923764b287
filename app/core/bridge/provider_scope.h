#pragma once

class QQmlEngine;
class QObject;

namespace vesk {

class ProviderContainer;

// Exposes the one state-cell container to the QML engine, so that the typed
// QML objects (singletons and elements) read the same cells as C++, and
// installs what every screen relies on (awaitable tasks, themed icons, a
// network access manager that refuses every remote request).
class ProviderScope
{
public:
    static void attach(QQmlEngine *engine, ProviderContainer *container);
    // The container of the engine that created `object`'s QML context.
    static ProviderContainer &of(QQmlEngine *engine);
    static ProviderContainer &of(const QObject *qmlObject);
};

} // namespace vesk
