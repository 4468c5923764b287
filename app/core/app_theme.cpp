/*
 * Builds the app's light and dark looks from fixed colours and blends one set of colour roles into
 * another. A look takes shape in two steps: a scheme function fills the colour roles, then
 * fromScheme copies them into the component styles. Because fromScheme accepts any set of roles, a
 * blended scheme can go through the same path as the two fixed ones. The card decoration is worked
 * out separately, straight from a scheme.
 */
#include "app_theme.h"

namespace vesk {

namespace {

// Keeps the top byte as alpha, which the plain QColor(QRgb) constructor would drop: 0x99000000 has
// alpha 153 of 255, or 60 %.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

QColor blendColor(const QColor &from, const QColor &to, qreal t)
{
    // Linear steps on 0 to 1 channels; t is not clamped, so callers keep it within 0 to 1. Halfway
    // from red 255 to red 19 gives about 0.537, or 137.
    const auto mix = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
        mix(from.alphaF(), to.alphaF()));
}

} // namespace

// These constants are initialised at run time, so a static initialiser in another source file must
// not call fromScheme, which reads fontFamily and focusGreen.
const QString AppTheme::fontFamily = QStringLiteral("Inter");
const QColor AppTheme::focusGreen = argb(0xFF0FA958);
const QColor AppTheme::scrim = argb(0x99000000);
const QColor AppTheme::stateIdle = argb(0xFF647B70);
const QColor AppTheme::stateBusy = argb(0xFFF59E0B);
const QColor AppTheme::stateConnected = argb(0xFF10B981);
const QColor AppTheme::stateBlocked = argb(0xFFDC2626);
const QColor AppTheme::premium = argb(0xFFFFC107);

const QColor AppTheme::favouriteAmber = argb(0xFFFFC107);
const QColor AppTheme::sparklineDownload = argb(0xFF1FD65F);
const QColor AppTheme::sparklineUpload = argb(0xFF34D399);

ColorScheme ColorScheme::blend(const ColorScheme &from, const ColorScheme &to, qreal t)
{
    ColorScheme result;
    // A role left out of the array would stay an invalid QColor in the result.
    for (auto role : roles)
        result.*role = blendColor(from.*role, to.*role, t);
    return result;
}

ColorScheme AppTheme::lightScheme()
{
    ColorScheme c;
    c.seed = argb(0xFF1FD65F);
    c.primary = argb(0xFF0FA958);
    c.onPrimary = argb(0xFFFFFFFF);
    c.secondary = argb(0xFF0FA958);
    c.surface = argb(0xFFFFFFFF);
    c.surfaceContainerHighest = argb(0xFFE6F7EC);
    c.onSurface = argb(0xFF0B1F14);
    c.onSurfaceVariant = argb(0xFF5B7568);
    c.outline = argb(0xFFD5EEDD);
    c.error = argb(0xFFEF4444);
    c.onError = argb(0xFFFFFFFF);
    c.screenBackground = argb(0xFFF0FDF4);
    c.iconColor = argb(0xFF3F9E6A);
    c.divider = argb(0xFFD5EEDD);
    return c;
}

ColorScheme AppTheme::darkScheme()
{
    ColorScheme c;
    c.seed = argb(0xFF1FD65F);
    c.primary = argb(0xFF1FD65F);
    c.onPrimary = argb(0xFF0A0F0D);
    c.secondary = argb(0xFF0FA958);
    c.surface = argb(0xFF131A16);
    c.surfaceContainerHighest = argb(0xFF1A231D);
    c.onSurface = argb(0xFFE8F3EC);
    c.onSurfaceVariant = argb(0xFFA6BAAF);
    c.outline = argb(0xFF263428);
    c.error = argb(0xFFEF4444);
    c.onError = argb(0xFF0A0F0D);
    c.screenBackground = argb(0xFF0A0F0D);
    c.iconColor = argb(0xFFA6BAAF);
    c.divider = argb(0xFF263428);
    return c;
}

// The dark flag is only recorded and picks no colours, so it must match the scheme passed in.
// Radii, paddings and widths keep their struct defaults.
ThemeData AppTheme::fromScheme(const ColorScheme &colors, bool dark)
{
    ThemeData t;
    t.dark = dark;
    t.fontFamily = fontFamily;
    t.colors = colors;
    t.raisedButton.background = colors.primary;
    t.raisedButton.foreground = colors.onPrimary;
    // The field fill is the surface colour of each look (white, 0xFF131A16).
    t.textField.fill = colors.surface;
    t.textField.border = colors.outline;
    // Taken from the constant, not the scheme, so it stays put while the other colours blend.
    t.textField.focusedBorder = focusGreen;
    t.card.color = colors.surface;
    t.titleBar.background = colors.surface;
    t.titleBar.foreground = colors.onSurface;
    t.bottomNavigation.background = colors.surface;
    t.bottomNavigation.selected = colors.primary;
    t.bottomNavigation.unselected = colors.onSurfaceVariant;
    t.fab.background = colors.primary;
    t.fab.foreground = colors.onPrimary;
    return t;
}

ThemeData AppTheme::light()
{
    return fromScheme(lightScheme(), false);
}

ThemeData AppTheme::dark()
{
    return fromScheme(darkScheme(), true);
}

BoxDecoration AppTheme::elevatedCard(const ColorScheme &colors, qreal radius)
{
    BoxDecoration d;
    d.color = colors.surfaceContainerHighest;
    d.radius = radius;
    d.borderColor = colors.outline;
    // Replaces the alpha of the copied colour rather than multiplying it; the scheme's outline is
    // untouched.
    d.borderColor.setAlphaF(0.6f);
    d.borderWidth = 1;
    d.shadowColor = argb(0x40000000);
    d.shadowOffset = QPointF(0, 6);
    d.shadowBlur = 16;
    return d;
}

} // namespace vesk
