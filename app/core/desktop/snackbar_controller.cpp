/*
 * Copies each transient message from the container into the fields behind the QML properties, then
 * announces the change.
 */
#include "snackbar_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/shell_providers.h"

namespace vesk {

SnackbarController::SnackbarController(ProviderContainer &container)
{
    m_subscription = container.listen(
        transientMessageProvider,
        [this](const TransientMessage *, const TransientMessage &message) {
            m_text = message.text;
            m_isError = message.isError;
            m_serial = static_cast<int>(message.id);
            m_duration = message.durationMs;
            // All four properties share this signal, so it comes after the last field is set;
            // emitted earlier, bindings would read old values.
            Q_EMIT messageChanged();
        },
        true);
}

SnackbarController *SnackbarController::create(QQmlEngine *engine, QJSEngine *)
{
    return new SnackbarController(ProviderScope::of(engine));
}

} // namespace vesk
