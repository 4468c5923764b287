#pragma once

#include "core/providers/provider.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QObject;

namespace vesk {

enum class DesktopColorScheme { light, dark };

// What the desktop prefers, for the "system" theme mode. Qt 6.4 cannot ask
// the platform itself, so this reads the XDG desktop portal's
// org.freedesktop.appearance color-scheme and follows its changes; when the
// portal is missing or states no preference, the application palette's window
// colour decides (dark when it is dark) and its changes are followed too.
class DesktopColorSchemeNotifier : public Notifier<DesktopColorScheme>
{
public:
    DesktopColorSchemeNotifier();
    ~DesktopColorSchemeNotifier();

    DesktopColorScheme build(Ref ref) override;

    // The portal's values: 0 no preference, 1 prefer dark, 2 prefer light.
    static std::optional<DesktopColorScheme> fromPortalValue(uint value);
    static DesktopColorScheme fromPalette();

private:
    QCoro::Task<> readPortal();
    void apply(std::optional<uint> portalValue);

    std::unique_ptr<QObject> m_watcher;
    std::optional<uint> m_portalValue;
    Lifetime m_life;
};

extern const NotifierProvider<DesktopColorSchemeNotifier> desktopColorSchemeProvider;

} // namespace vesk
