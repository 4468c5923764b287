#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include <array>

namespace vesk {

// The colour roles every screen draws with. Both looks share the brand green
// as their seed; the roles below are the whole palette, apart from the fixed
// connection-state colours of the connect page.
struct ColorScheme
{
    QColor seed;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor surface;
    QColor surfaceContainerHighest;
    QColor onSurface;
    // Muted text and icons.
    QColor onSurfaceVariant;
    QColor outline;
    QColor error;
    QColor onError;
    QColor screenBackground;
    QColor iconColor;
    QColor divider;

    // Every role, so code that treats them alike (the theme switch's blend)
    // cannot forget one added later.
    static constexpr std::array roles {&ColorScheme::seed, &ColorScheme::primary, &ColorScheme::onPrimary,
        &ColorScheme::secondary, &ColorScheme::surface, &ColorScheme::surfaceContainerHighest, &ColorScheme::onSurface,
        &ColorScheme::onSurfaceVariant, &ColorScheme::outline, &ColorScheme::error, &ColorScheme::onError,
        &ColorScheme::screenBackground, &ColorScheme::iconColor, &ColorScheme::divider};

    // Each role blended component-wise from `from` (t = 0) to `to` (t = 1).
    static ColorScheme blend(const ColorScheme &from, const ColorScheme &to, qreal t);

    friend bool operator==(const ColorScheme &, const ColorScheme &) = default;
};

struct ButtonStyle
{
    QColor background;
    QColor foreground;
    int horizontalPadding = 24;
    int verticalPadding = 16;
    int radius = 12;
};

struct TextFieldStyle
{
    QColor fill;
    int radius = 12;
    QColor border;
    int borderWidth = 1;
    QColor focusedBorder;
    int focusedBorderWidth = 2;
};

struct CardStyle
{
    QColor color;
    int radius = 16;
    // Flat: no elevation and no tint.
    int elevation = 0;
};

struct TitleBarStyle
{
    QColor background;
    QColor foreground;
    int elevation = 0;
    bool centerTitle = true;
};

struct BottomNavigationStyle
{
    QColor background;
    QColor selected;
    QColor unselected;
};

struct FabStyle
{
    QColor background;
    QColor foreground;
};

// A box with one drop shadow, as the shared card decoration draws it.
struct BoxDecoration
{
    QColor color;
    qreal radius = 0;
    QColor borderColor;
    qreal borderWidth = 0;
    QColor shadowColor;
    QPointF shadowOffset;
    qreal shadowBlur = 0;
};

// One complete look: the colour roles and what the shared components make of
// them.
struct ThemeData
{
    bool dark = false;
    QString fontFamily;
    ColorScheme colors;
    ButtonStyle raisedButton;
    TextFieldStyle textField;
    CardStyle card;
    TitleBarStyle titleBar;
    BottomNavigationStyle bottomNavigation;
    FabStyle fab;
};

// The named sizes screens use instead of literals (logical pixels).
namespace ThemeSizes {
// Type scale.
constexpr int fontCaption = 12;
constexpr int fontSmall = 13;
constexpr int fontBody = 14;
constexpr int fontBodyLarge = 16;
constexpr int fontTitle = 18;
constexpr int fontHeadline = 22;
constexpr int fontDisplay = 28;
// Spacing steps.
constexpr int spacingXs = 4;
constexpr int spacingS = 8;
constexpr int spacingM = 12;
constexpr int spacingL = 16;
constexpr int spacingXl = 24;
constexpr int spacingXxl = 32;
// Corner radii.
constexpr int radiusS = 8;
constexpr int radiusM = 12;
constexpr int radiusL = 16;
constexpr int radiusXl = 28;
// Icons and controls.
constexpr int iconS = 16;
constexpr int iconM = 24;
constexpr int iconL = 52;
constexpr int controlHeight = 48;
// The brand mark as the splash screen shows it, and the small spinner.
constexpr int brandTile = 96;
constexpr int fontBrand = 48;
constexpr int progressIndicator = 32;
// The splash spinner: its dots, their size and one turn.
constexpr int spinnerDots = 8;
constexpr int spinnerDot = 6;
constexpr int spinnerTurnMs = 1000;
// How long start-up waits for the window's first frame before it goes on
// without one (a window started hidden draws none).
constexpr int firstFrameBoundMs = 1000;
// Page dots: the current one is wide.
constexpr int pageDot = 7;
constexpr int pageDotActive = 20;
// The frameless window's own chrome.
constexpr int windowRadius = 14;
constexpr int titleStripHeight = 40;
constexpr int windowButtonWidth = 40;
constexpr int windowButtonHeight = 32;
// The minimise and close marks are drawn, not set in a font: the cross has
// no glyph in Inter, and a fallback font costs a font search at start.
constexpr int windowGlyph = 10;
constexpr int windowGlyphStroke = 2;
// The connect page: the button's face, the quick-connect chips, the gap
// between security rows, the side drawer, and letter spacing of the state
// badge and the connection timer.
constexpr int connectButton = 168;
constexpr int quickConnectChipWidth = 112;
constexpr int quickConnectRowHeight = 130;
constexpr int securityRowGap = 10;
constexpr int drawerWidth = 304;
constexpr qreal trackingLabel = 1.2;
constexpr qreal trackingWide = 3;
// Motion.
constexpr int themeSwitchMs = 200;
constexpr int fadeMs = 180;
} // namespace ThemeSizes

// The client's two looks, both built around the brand green, and the shared
// elevated card decoration.
class AppTheme
{
public:
    static const QString fontFamily;
    // The focused text field's border, the same brand green in both looks.
    static const QColor focusGreen;
    // The dim behind modal popups, the same in both looks (black at 60 %).
    static const QColor scrim;
    // The connection states' own colours, the same in both looks: idle
    // (grey-green), busy (amber, connecting or disconnecting) and connected.
    static const QColor stateIdle;
    static const QColor stateBusy;
    static const QColor stateConnected;
    // The network is closed with no tunnel up.
    static const QColor stateBlocked;
    // Premium marks (the crown, the plan badge, favourite stars).
    static const QColor premium;

    // Fixed accents of the servers and statistics screens, the same in both
    // looks: the favourite star, the connection states' badge colours and
    // the throughput sparklines.
    static const QColor favouriteAmber;
    static const QColor sparklineDownload;
    static const QColor sparklineUpload;

    static ThemeData light();
    static ThemeData dark();
    // The component styles for a set of colour roles; light() and dark() are
    // this applied to their schemes, and a theme switch applies it to each
    // blended step.
    static ThemeData fromScheme(const ColorScheme &colors, bool dark);
    static BoxDecoration elevatedCard(const ColorScheme &colors, qreal radius = 16);

    static ColorScheme lightScheme();
    static ColorScheme darkScheme();
};

} // namespace vesk
