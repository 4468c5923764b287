/*
 * Publishes the theme in use to QML as properties, whose getters read two cached structs,
 * m_current and m_card, or fixed constants. A changed theme mode in the settings runs setMode,
 * which follows or leaves the desktop's scheme and then calls resolve. That one picks light or
 * dark and draws it at once, starts m_animation or leaves things as they are; drawing goes through
 * show, which replaces both structs and emits colorsChanged. modeChanged stands for the chosen
 * mode and the darkness aimed at, colorsChanged for the colours on screen.
 */
#pragma once

#include "core/app_theme.h"
#include "core/models/app_settings.h"
#include "core/providers/provider_container.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QVariantAnimation>

namespace vesk {

// The look every QML file draws with (QML: Theme): the colour roles and
// component styles of the current theme, the elevated card decoration, the
// font and the named sizes. Follows the theme-mode setting, and for "system"
// the desktop's colour scheme. A switch blends every colour over 200 ms, so
// each binding follows without a QML animation of its own.
class ThemeController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON

    Q_PROPERTY(bool dark READ dark NOTIFY modeChanged)
    // "system", "light" or "dark", as the setting says.
    Q_PROPERTY(QString mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

    // Colour roles.
    Q_PROPERTY(QColor seed READ seed NOTIFY colorsChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY colorsChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY colorsChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY colorsChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY colorsChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY colorsChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY colorsChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY colorsChanged)
    Q_PROPERTY(QColor error READ error NOTIFY colorsChanged)
    Q_PROPERTY(QColor onError READ onError NOTIFY colorsChanged)
    Q_PROPERTY(QColor screenBackground READ screenBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor iconColor READ iconColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY colorsChanged)
    // The dim behind modal dialogs and sheets, dark in both looks.
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    // Connection states and premium marks, fixed in both looks.
    Q_PROPERTY(QColor stateIdle READ stateIdle CONSTANT)
    Q_PROPERTY(QColor stateBusy READ stateBusy CONSTANT)
    Q_PROPERTY(QColor stateConnected READ stateConnected CONSTANT)
    Q_PROPERTY(QColor stateBlocked READ stateBlocked CONSTANT)
    Q_PROPERTY(QColor premium READ premium CONSTANT)
    // Fixed accents, the same in both looks.
    Q_PROPERTY(QColor favouriteStar READ favouriteStar CONSTANT)
    Q_PROPERTY(QColor sparklineDownload READ sparklineDownload CONSTANT)
    Q_PROPERTY(QColor sparklineUpload READ sparklineUpload CONSTANT)

    // Raised buttons.
    Q_PROPERTY(QColor buttonBackground READ buttonBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor buttonForeground READ buttonForeground NOTIFY colorsChanged)
    Q_PROPERTY(int buttonHorizontalPadding READ buttonHorizontalPadding CONSTANT)
    Q_PROPERTY(int buttonVerticalPadding READ buttonVerticalPadding CONSTANT)
    Q_PROPERTY(int buttonRadius READ buttonRadius CONSTANT)
    // Text fields.
    Q_PROPERTY(QColor textFieldFill READ textFieldFill NOTIFY colorsChanged)
    Q_PROPERTY(QColor textFieldBorder READ textFieldBorder NOTIFY colorsChanged)
    Q_PROPERTY(QColor textFieldFocusedBorder READ textFieldFocusedBorder NOTIFY colorsChanged)
    Q_PROPERTY(int textFieldRadius READ textFieldRadius CONSTANT)
    Q_PROPERTY(int textFieldBorderWidth READ textFieldBorderWidth CONSTANT)
    Q_PROPERTY(int textFieldFocusedBorderWidth READ textFieldFocusedBorderWidth CONSTANT)
    // Flat cards.
    Q_PROPERTY(QColor cardColor READ cardColor NOTIFY colorsChanged)
    Q_PROPERTY(int cardRadius READ cardRadius CONSTANT)
    // Title bars.
    Q_PROPERTY(QColor titleBarBackground READ titleBarBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor titleBarForeground READ titleBarForeground NOTIFY colorsChanged)
    // Bottom navigation.
    Q_PROPERTY(QColor navigationBackground READ navigationBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor navigationSelected READ navigationSelected NOTIFY colorsChanged)
    Q_PROPERTY(QColor navigationUnselected READ navigationUnselected NOTIFY colorsChanged)
    // Floating action buttons.
    Q_PROPERTY(QColor fabBackground READ fabBackground NOTIFY colorsChanged)
    Q_PROPERTY(QColor fabForeground READ fabForeground NOTIFY colorsChanged)
    // The elevated card decoration (radius 16 unless a card sets its own).
    Q_PROPERTY(QColor elevatedCardColor READ elevatedCardColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor elevatedCardBorderColor READ elevatedCardBorderColor NOTIFY colorsChanged)
    Q_PROPERTY(qreal elevatedCardBorderWidth READ elevatedCardBorderWidth CONSTANT)
    Q_PROPERTY(qreal elevatedCardRadius READ elevatedCardRadius CONSTANT)
    Q_PROPERTY(QColor shadowColor READ shadowColor CONSTANT)
    Q_PROPERTY(qreal shadowOffsetY READ shadowOffsetY CONSTANT)
    Q_PROPERTY(qreal shadowBlur READ shadowBlur CONSTANT)

    // Type scale.
    Q_PROPERTY(int fontCaption MEMBER m_fontCaption CONSTANT)
    Q_PROPERTY(int fontSmall MEMBER m_fontSmall CONSTANT)
    Q_PROPERTY(int fontBody MEMBER m_fontBody CONSTANT)
    Q_PROPERTY(int fontBodyLarge MEMBER m_fontBodyLarge CONSTANT)
    Q_PROPERTY(int fontTitle MEMBER m_fontTitle CONSTANT)
    Q_PROPERTY(int fontHeadline MEMBER m_fontHeadline CONSTANT)
    Q_PROPERTY(int fontDisplay MEMBER m_fontDisplay CONSTANT)
    // Spacing steps.
    Q_PROPERTY(int spacingXs MEMBER m_spacingXs CONSTANT)
    Q_PROPERTY(int spacingS MEMBER m_spacingS CONSTANT)
    Q_PROPERTY(int spacingM MEMBER m_spacingM CONSTANT)
    Q_PROPERTY(int spacingL MEMBER m_spacingL CONSTANT)
    Q_PROPERTY(int spacingXl MEMBER m_spacingXl CONSTANT)
    Q_PROPERTY(int spacingXxl MEMBER m_spacingXxl CONSTANT)
    // Corner radii.
    Q_PROPERTY(int radiusS MEMBER m_radiusS CONSTANT)
    Q_PROPERTY(int radiusM MEMBER m_radiusM CONSTANT)
    Q_PROPERTY(int radiusL MEMBER m_radiusL CONSTANT)
    Q_PROPERTY(int radiusXl MEMBER m_radiusXl CONSTANT)
    // Icons, controls and the window's own chrome.
    Q_PROPERTY(int iconS MEMBER m_iconS CONSTANT)
    Q_PROPERTY(int iconM MEMBER m_iconM CONSTANT)
    Q_PROPERTY(int iconL MEMBER m_iconL CONSTANT)
    Q_PROPERTY(int brandTile MEMBER m_brandTile CONSTANT)
    Q_PROPERTY(int fontBrand MEMBER m_fontBrand CONSTANT)
    Q_PROPERTY(int progressIndicator MEMBER m_progressIndicator CONSTANT)
    Q_PROPERTY(int spinnerDots MEMBER m_spinnerDots CONSTANT)
    Q_PROPERTY(int spinnerDot MEMBER m_spinnerDot CONSTANT)
    Q_PROPERTY(int spinnerTurn MEMBER m_spinnerTurn CONSTANT)
    Q_PROPERTY(int firstFrameBound MEMBER m_firstFrameBound CONSTANT)
    Q_PROPERTY(int pageDot MEMBER m_pageDot CONSTANT)
    Q_PROPERTY(int pageDotActive MEMBER m_pageDotActive CONSTANT)
    Q_PROPERTY(int controlHeight MEMBER m_controlHeight CONSTANT)
    Q_PROPERTY(int windowRadius MEMBER m_windowRadius CONSTANT)
    Q_PROPERTY(int titleStripHeight MEMBER m_titleStripHeight CONSTANT)
    Q_PROPERTY(int windowButtonWidth MEMBER m_windowButtonWidth CONSTANT)
    Q_PROPERTY(int windowButtonHeight MEMBER m_windowButtonHeight CONSTANT)
    Q_PROPERTY(int windowGlyph MEMBER m_windowGlyph CONSTANT)
    Q_PROPERTY(int windowGlyphStroke MEMBER m_windowGlyphStroke CONSTANT)
    Q_PROPERTY(int fadeDuration MEMBER m_fadeDuration CONSTANT)
    // The connect page.
    Q_PROPERTY(int connectButton MEMBER m_connectButton CONSTANT)
    Q_PROPERTY(int quickConnectChipWidth MEMBER m_quickConnectChipWidth CONSTANT)
    Q_PROPERTY(int quickConnectRowHeight MEMBER m_quickConnectRowHeight CONSTANT)
    Q_PROPERTY(int securityRowGap MEMBER m_securityRowGap CONSTANT)
    Q_PROPERTY(int drawerWidth MEMBER m_drawerWidth CONSTANT)
    Q_PROPERTY(qreal trackingLabel MEMBER m_trackingLabel CONSTANT)
    Q_PROPERTY(qreal trackingWide MEMBER m_trackingWide CONSTANT)

public:
    // Sets the animation up before it subscribes to the settings, so a callback that comes during
    // the subscription finds it ready. The container is kept by reference and must outlive this
    // object.
    explicit ThemeController(ProviderContainer &container, QObject *parent = nullptr);
    // The QML engine calls this factory for the singleton and owns what it returns.
    // ProviderScope::attach must have run on that engine first, otherwise ProviderScope::of throws
    // std::logic_error and no object is made.
    static ThemeController *create(QQmlEngine *engine, QJSEngine *);

    // Tells where the look is heading, not what is drawn: it turns as a switch starts. Half-way
    // from light to dark it is already true while the colours are still mixed.
    bool dark() const { return m_targetDark; }
    QString mode() const { return themeModeName(m_mode); }
    // Read through a CONSTANT property although show replaces m_current, so both looks have to
    // carry the same family: a binding would not read a new one.
    QString fontFamily() const { return m_current.fontFamily; }
    // The look as drawn now, part way through a switch while one runs.
    const ThemeData &current() const { return m_current; }
    bool isSwitching() const { return m_animation.state() == QAbstractAnimation::Running; }

    // The scheme colours are those of the current step, mixed while a switch runs. With InOutQuad
    // easing the blend factor a quarter of the way through the duration is 2 × 0.25 × 0.25 =
    // 0.125, and at half time 0.5.
    QColor seed() const { return m_current.colors.seed; }
    QColor primary() const { return m_current.colors.primary; }
    QColor onPrimary() const { return m_current.colors.onPrimary; }
    QColor secondary() const { return m_current.colors.secondary; }
    QColor surface() const { return m_current.colors.surface; }
    QColor surfaceContainerHighest() const { return m_current.colors.surfaceContainerHighest; }
    QColor onSurface() const { return m_current.colors.onSurface; }
    QColor onSurfaceVariant() const { return m_current.colors.onSurfaceVariant; }
    QColor outline() const { return m_current.colors.outline; }
    QColor error() const { return m_current.colors.error; }
    QColor onError() const { return m_current.colors.onError; }
    QColor screenBackground() const { return m_current.colors.screenBackground; }
    QColor iconColor() const { return m_current.colors.iconColor; }
    QColor divider() const { return m_current.colors.divider; }
    // From here to sparklineUpload the values come from AppTheme and not from m_current. No switch
    // touches them, which is what lets their properties be CONSTANT.
    QColor scrim() const { return AppTheme::scrim; }
    QColor stateIdle() const { return AppTheme::stateIdle; }
    QColor stateBusy() const { return AppTheme::stateBusy; }
    QColor stateConnected() const { return AppTheme::stateConnected; }
    QColor stateBlocked() const { return AppTheme::stateBlocked; }
    QColor premium() const { return AppTheme::premium; }
    QColor favouriteStar() const { return AppTheme::favouriteAmber; }
    QColor sparklineDownload() const { return AppTheme::sparklineDownload; }
    QColor sparklineUpload() const { return AppTheme::sparklineUpload; }

    QColor buttonBackground() const { return m_current.raisedButton.background; }
    QColor buttonForeground() const { return m_current.raisedButton.foreground; }
    // Paddings, radii and border widths sit in m_current too, but their properties are CONSTANT.
    // Giving light and dark different numbers would leave bindings at the old one; such a value
    // needs a NOTIFY signal.
    int buttonHorizontalPadding() const { return m_current.raisedButton.horizontalPadding; }
    int buttonVerticalPadding() const { return m_current.raisedButton.verticalPadding; }
    int buttonRadius() const { return m_current.raisedButton.radius; }
    QColor textFieldFill() const { return m_current.textField.fill; }
    QColor textFieldBorder() const { return m_current.textField.border; }
    QColor textFieldFocusedBorder() const { return m_current.textField.focusedBorder; }
    int textFieldRadius() const { return m_current.textField.radius; }
    int textFieldBorderWidth() const { return m_current.textField.borderWidth; }
    int textFieldFocusedBorderWidth() const { return m_current.textField.focusedBorderWidth; }
    QColor cardColor() const { return m_current.card.color; }
    int cardRadius() const { return m_current.card.radius; }
    QColor titleBarBackground() const { return m_current.titleBar.background; }
    QColor titleBarForeground() const { return m_current.titleBar.foreground; }
    QColor navigationBackground() const { return m_current.bottomNavigation.background; }
    QColor navigationSelected() const { return m_current.bottomNavigation.selected; }
    QColor navigationUnselected() const { return m_current.bottomNavigation.unselected; }
    QColor fabBackground() const { return m_current.fab.background; }
    QColor fabForeground() const { return m_current.fab.foreground; }
    // Comes from m_card, which show derives from the same colours as m_current before it signals,
    // so a card and the page around it belong to the same step.
    QColor elevatedCardColor() const { return m_card.color; }
    QColor elevatedCardBorderColor() const { return m_card.borderColor; }
    qreal elevatedCardBorderWidth() const { return m_card.borderWidth; }
    qreal elevatedCardRadius() const { return m_card.radius; }
    QColor shadowColor() const { return m_card.shadowColor; }
    // Passes on the vertical part only: a horizontal offset set in the decoration would not reach
    // QML.
    qreal shadowOffsetY() const { return m_card.shadowOffset.y(); }
    qreal shadowBlur() const { return m_card.shadowBlur; }

Q_SIGNALS:
    // Covers dark and mode. setMode emits it after resolve, and resolve emits it too when the
    // darkness flips after the first look, so going from light to dark in the settings sends it
    // twice and a flip of the desktop under "system" once.
    void modeChanged();
    // One signal for all theme colours, sent by show at each animation step and again at the end,
    // so costly work does not belong in a handler.
    void colorsChanged();

private:
    // Stores the mode first, because resolve reads it, then opens or closes the desktop
    // subscription. modeChanged goes out even if the look stays: from dark to "system" on a dark
    // desktop, just the mode's name is new.
    void setMode(ThemeMode mode);
    // Turns mode and desktop scheme into one of two looks. The first call draws directly; later
    // ones return if the darkness equals m_targetDark, otherwise they blend from m_current. If a
    // switch to dark is turned back half-way, the new blend starts at the half-mixed colours and
    // runs for the full duration, without a jump.
    void resolve();
    // The one place that writes m_current and m_card. Both are set before colorsChanged, since
    // bindings read the getters while the signal is being sent.
    void show(const ThemeData &look);

    ProviderContainer &m_container;
    Subscription m_settings;
    // Open only while the mode is system. setMode checks isActive first, so a repeated "system"
    // does not listen twice.
    Subscription m_desktop;
    ThemeMode m_mode = ThemeMode::dark;
    // The darkness last decided by resolve, which compares against it, so a repeated answer from
    // the desktop starts nothing.
    bool m_targetDark = true;
    // Set by the first resolve. Without it a first result of dark would equal the initial
    // m_targetDark and nothing would be drawn, and a first light look would blend out of a
    // default-made m_current.
    bool m_started = false;
    ColorScheme m_from;
    // Target of the blend, also drawn as it is once the animation finishes. resolve replaces it
    // right before a restart; stopping early does not emit finished, so the switch that was cut
    // off does not land.
    ColorScheme m_to;
    ThemeData m_current;
    BoxDecoration m_card;
    // Counts from 0 to 1, one object for all switches: stop followed by start plays it from 0
    // again, so two blends cannot run at once.
    QVariantAnimation m_animation;

    // MEMBER properties need a data member to read, hence these copies of the ThemeSizes
    // constants. A new size takes three parts: the constant, the member here and its Q_PROPERTY.
    int m_fontCaption = ThemeSizes::fontCaption;
    int m_fontSmall = ThemeSizes::fontSmall;
    int m_fontBody = ThemeSizes::fontBody;
    int m_fontBodyLarge = ThemeSizes::fontBodyLarge;
    int m_fontTitle = ThemeSizes::fontTitle;
    int m_fontHeadline = ThemeSizes::fontHeadline;
    int m_fontDisplay = ThemeSizes::fontDisplay;
    int m_spacingXs = ThemeSizes::spacingXs;
    int m_spacingS = ThemeSizes::spacingS;
    int m_spacingM = ThemeSizes::spacingM;
    int m_spacingL = ThemeSizes::spacingL;
    int m_spacingXl = ThemeSizes::spacingXl;
    int m_spacingXxl = ThemeSizes::spacingXxl;
    int m_radiusS = ThemeSizes::radiusS;
    int m_radiusM = ThemeSizes::radiusM;
    int m_radiusL = ThemeSizes::radiusL;
    int m_radiusXl = ThemeSizes::radiusXl;
    int m_iconS = ThemeSizes::iconS;
    int m_iconM = ThemeSizes::iconM;
    int m_iconL = ThemeSizes::iconL;
    int m_brandTile = ThemeSizes::brandTile;
    int m_fontBrand = ThemeSizes::fontBrand;
    int m_progressIndicator = ThemeSizes::progressIndicator;
    int m_spinnerDots = ThemeSizes::spinnerDots;
    int m_spinnerDot = ThemeSizes::spinnerDot;
    // Milliseconds; the QML name drops the unit that the constant carries, as do firstFrameBound
    // and fadeDuration.
    int m_spinnerTurn = ThemeSizes::spinnerTurnMs;
    int m_firstFrameBound = ThemeSizes::firstFrameBoundMs;
    int m_pageDot = ThemeSizes::pageDot;
    int m_pageDotActive = ThemeSizes::pageDotActive;
    int m_controlHeight = ThemeSizes::controlHeight;
    int m_windowRadius = ThemeSizes::windowRadius;
    int m_titleStripHeight = ThemeSizes::titleStripHeight;
    int m_windowButtonWidth = ThemeSizes::windowButtonWidth;
    int m_windowButtonHeight = ThemeSizes::windowButtonHeight;
    int m_windowGlyph = ThemeSizes::windowGlyph;
    int m_windowGlyphStroke = ThemeSizes::windowGlyphStroke;
    int m_fadeDuration = ThemeSizes::fadeMs;
    int m_connectButton = ThemeSizes::connectButton;
    int m_quickConnectChipWidth = ThemeSizes::quickConnectChipWidth;
    int m_quickConnectRowHeight = ThemeSizes::quickConnectRowHeight;
    int m_securityRowGap = ThemeSizes::securityRowGap;
    int m_drawerWidth = ThemeSizes::drawerWidth;
    // qreal, unlike the sizes above: an int would cut off a fraction.
    qreal m_trackingLabel = ThemeSizes::trackingLabel;
    qreal m_trackingWide = ThemeSizes::trackingWide;
};

} // namespace vesk
