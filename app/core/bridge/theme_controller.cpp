#include "theme_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/providers/desktop_color_scheme_notifier.h"
#include "core/providers/settings_notifier.h"

#include <QEasingCurve>

namespace vesk {

ThemeController::ThemeController(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container)
{
    m_animation.setDuration(ThemeSizes::themeSwitchMs);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &t) {
        show(AppTheme::fromScheme(ColorScheme::blend(m_from, m_to, t.toReal()), m_targetDark));
    });
    // The blend's last step is float arithmetic; land exactly on the scheme.
    connect(
        &m_animation, &QVariantAnimation::finished, this, [this] { show(AppTheme::fromScheme(m_to, m_targetDark)); });

    // Only the theme mode matters here: other settings leave the look alone.
    m_settings = container.listen(
        settingsProvider,
        [this](const AppSettings *previous, const AppSettings &next) {
            if (!previous || previous->themeMode != next.themeMode)
                setMode(next.themeMode);
        },
        true);
}

ThemeController *ThemeController::create(QQmlEngine *engine, QJSEngine *)
{
    return new ThemeController(ProviderScope::of(engine));
}

void ThemeController::setMode(ThemeMode mode)
{
    m_mode = mode;
    // The desktop is asked only while it decides, so a client set to light
    // or dark never talks to the portal.
    if (mode == ThemeMode::system && !m_desktop.isActive()) {
        m_desktop = m_container.listen(
            desktopColorSchemeProvider, [this](const DesktopColorScheme *, const DesktopColorScheme &) { resolve(); });
    } else if (mode != ThemeMode::system) {
        m_desktop.close();
    }
    resolve();
    Q_EMIT modeChanged();
}

void ThemeController::resolve()
{
    bool dark = m_mode == ThemeMode::dark;
    if (m_mode == ThemeMode::system)
        dark = m_container.read(desktopColorSchemeProvider) == DesktopColorScheme::dark;
    const ThemeData target = dark ? AppTheme::dark() : AppTheme::light();

    if (!m_started) {
        // The first look is drawn as it is: nothing to blend from.
        m_started = true;
        m_targetDark = dark;
        m_to = target.colors;
        show(target);
        return;
    }
    if (dark == m_targetDark)
        return; // no change, no animation, no repaint
    m_targetDark = dark;
    m_from = m_current.colors; // part way through a running switch, if any
    m_to = target.colors;
    m_animation.stop();
    m_animation.start();
    Q_EMIT modeChanged();
}

void ThemeController::show(const ThemeData &look)
{
    m_current = look;
    m_card = AppTheme::elevatedCard(look.colors);
    Q_EMIT colorsChanged();
}

} // namespace vesk
