/*
 * Holds the window manager, null until start-up sets it, and the newest transient message.
 */
#include "shell_providers.h"

namespace vesk {

const StateProvider<std::shared_ptr<WindowManager>> windowManagerProvider {
    QStringLiteral("windowManagerProvider"), [](Ref) { return std::shared_ptr<WindowManager>(); }};

const StateProvider<TransientMessage> transientMessageProvider {
    QStringLiteral("transientMessageProvider"), [](Ref) { return TransientMessage {}; }};

void showTransientMessage(ProviderContainer &container, const QString &text, bool isError, int durationMs)
{
    // Counts on from the stored message, so the first one gets 1 and a repeated text still
    // compares as different.
    const quint64 next = container.read(transientMessageProvider).id + 1;
    container.set(transientMessageProvider, TransientMessage {next, text, isError, durationMs});
}

} // namespace vesk
