/*
 * Passes the title strip's actions from QML on to the window manager held by the engine's provider
 * container.
 */
#include "window_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/desktop/window_manager.h"
#include "core/providers/shell_providers.h"

namespace vesk {

WindowController::WindowController(QQmlEngine *engine) : m_engine(engine)
{
}

WindowController *WindowController::create(QQmlEngine *engine, QJSEngine *)
{
    return new WindowController(engine);
}

QString WindowController::title() const
{
    return QStringLiteral("Vesk VPN");
}

// Looked up anew on each call and not cached; the result may be null, in which case the actions
// below do nothing.
WindowManager *WindowController::manager() const
{
    return ProviderScope::of(m_engine).read(windowManagerProvider).get();
}

void WindowController::minimize()
{
    if (auto *m = manager())
        m->minimize();
}

void WindowController::close()
{
    // Only a request: while close prevention is set, the manager calls its listeners and the
    // window is not closed.
    if (auto *m = manager())
        m->requestClose();
}

void WindowController::startMove()
{
    if (auto *m = manager())
        m->startMove();
}

} // namespace vesk
