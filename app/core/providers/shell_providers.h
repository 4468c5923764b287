#pragma once

#include "core/providers/provider.h"

#include <QString>

#include <memory>

namespace vesk {

// Lives in the UI layer; cells only hold it.
class WindowManager;

// A short message at the bottom of the window. `id` tells two equal texts
// apart, so the same message can be shown twice.
struct TransientMessage
{
    quint64 id = 0;
    QString text;
    bool isError = false;
    // How long it stays on show.
    int durationMs = 4000;
    friend bool operator==(const TransientMessage &, const TransientMessage &) = default;
};

// The window manager facility; set once by the start-up sequence.
extern const StateProvider<std::shared_ptr<WindowManager>> windowManagerProvider;
// The newest transient message (id 0: none yet).
extern const StateProvider<TransientMessage> transientMessageProvider;

void showTransientMessage(
    ProviderContainer &container, const QString &text, bool isError = false, int durationMs = 4000);

} // namespace vesk
