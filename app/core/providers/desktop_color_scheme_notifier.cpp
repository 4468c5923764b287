/*
 * Decides between a dark and a light scheme from two sources, the desktop portal's color-scheme
 * setting and the Qt palette. build answers from the palette at once and starts an asynchronous
 * portal read. That read, the portal's change signal and palette changes all end in apply, which
 * remembers the last portal value and lets it win over the palette when it states a preference.
 */
#include "desktop_color_scheme_notifier.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace vesk {

const NotifierProvider<DesktopColorSchemeNotifier> desktopColorSchemeProvider {
    QStringLiteral("desktopColorSchemeProvider")};

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
// A portal that does not answer promptly is treated as absent.
constexpr int kPortalTimeoutMs = 2000;

// Settings.Read wraps the value in one variant more than the signal does.
std::optional<uint> unwrapColorScheme(QVariant value)
{
    // Unwraps as many layers as there are, so a doubly wrapped 1 and a plain 1 both give 1. A
    // value that is not a number gives nothing, and the palette decides.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = value.toUInt(&ok);
    return ok ? std::optional<uint>(scheme) : std::nullopt;
}

} // namespace

// Receives the portal's change signal (QtDBus delivers to slots only) and the
// application's palette changes.
class DesktopAppearanceWatcher : public QObject
{
    Q_OBJECT
public:
    DesktopAppearanceWatcher()
    {
        if (qApp)
            qApp->installEventFilter(this);
        QDBusConnection bus = QDBusConnection::sessionBus();
        // SLOT matches by the text of the signature, so its types must stay in step with
        // onSettingChanged; a mismatch shows only at run time.
        if (bus.isConnected())
            bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees the events of every object in its thread, so the
        // target is checked too.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            Q_EMIT paletteChanged();
        // Returning false lets the event continue to its receiver.
        return false;
    }

Q_SIGNALS:
    void paletteChanged();
    void portalChanged(std::optional<uint> value);

private Q_SLOTS:
    void onSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
    {
        // The portal sends this signal for all its settings, so the others are dropped here.
        if (group == kAppearance && key == kColorScheme)
            Q_EMIT portalChanged(unwrapColorScheme(value.variant()));
    }
};

// Defined here because the watcher's class is complete only in this file.
DesktopColorSchemeNotifier::DesktopColorSchemeNotifier() = default;
DesktopColorSchemeNotifier::~DesktopColorSchemeNotifier() = default;

DesktopColorScheme DesktopColorSchemeNotifier::build(Ref)
{
    auto watcher = std::make_unique<DesktopAppearanceWatcher>();
    // With the watcher as context, the connection ends when the watcher is destroyed. A palette
    // change passes the remembered portal value again, so a stated preference still wins.
    QObject::connect(
        watcher.get(), &DesktopAppearanceWatcher::paletteChanged, watcher.get(), [this] { apply(m_portalValue); });
    QObject::connect(watcher.get(), &DesktopAppearanceWatcher::portalChanged, watcher.get(),
        [this](std::optional<uint> value) { apply(value); });
    // On a rebuild this destroys the previous watcher and its connections.
    m_watcher = std::move(watcher);
    spawn(QStringLiteral("DesktopColorSchemeNotifier: portal read"), readPortal());
    // The palette answers at once; the portal, when there is one, corrects it
    // a moment later (before the first frame in practice).
    return fromPalette();
}

QCoro::Task<> DesktopColorSchemeNotifier::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("Read"));
    call << kAppearance << kColorScheme;
    // Taken before the wait, because the notifier may be destroyed during it. The token has to be
    // checked before any member is touched again.
    const auto alive = m_life.token();
    QDBusPendingReply<QVariant> reply = bus.asyncCall(call, kPortalTimeoutMs);
    co_await reply;
    if (alive.expired())
        co_return;
    if (reply.isError()) {
        // No portal, or one without the appearance setting: the palette rules.
        qDebug().noquote() << "DesktopColorSchemeNotifier: portal read failed:" << reply.error().message();
        co_return;
    }
    apply(unwrapColorScheme(reply.value()));
}

// With a portal value of 1 the result stays dark even if the palette turns light. A later 0 states
// no preference, and the palette decides again.
void DesktopColorSchemeNotifier::apply(std::optional<uint> portalValue)
{
    m_portalValue = portalValue;
    const std::optional<DesktopColorScheme> stated = portalValue ? fromPortalValue(*portalValue) : std::nullopt;
    setState(stated.value_or(fromPalette()));
}

std::optional<DesktopColorScheme> DesktopColorSchemeNotifier::fromPortalValue(uint value)
{
    switch (value) {
    case 1:
        return DesktopColorScheme::dark;
    case 2:
        return DesktopColorScheme::light;
    default:
        return std::nullopt;
    }
}

DesktopColorScheme DesktopColorSchemeNotifier::fromPalette()
{
    // The cast gives null both without an application and for one without a GUI, where there is no
    // palette to ask.
    if (!qobject_cast<QGuiApplication *>(qApp))
        return DesktopColorScheme::light;
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 255 and is split in the middle: a window colour of #202020 has 32
    // and counts as dark, #f0f0f0 has 240 and counts as light.
    return window.lightness() < 128 ? DesktopColorScheme::dark : DesktopColorScheme::light;
}

} // namespace vesk

#include "desktop_color_scheme_notifier.moc"
