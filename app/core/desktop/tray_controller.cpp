#include "tray_controller.h"

#include "core/providers/connection_notifier.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vesk {

namespace {

QIcon iconFor(const QString &asset)
{
    return QIcon(QStringLiteral(":/") + asset);
}

} // namespace

TrayController::TrayController(
    ProviderContainer &container, QSystemTrayIcon *tray, WindowManager *window, QObject *parent)
    : QObject(parent), m_container(container), m_tray(tray), m_window(window)
{
}

TrayController::~TrayController()
{
    if (m_window)
        m_window->removeListener(this);
}

QCoro::Task<> TrayController::init()
{
    // 1. The close button hides instead of quitting.
    m_window->setPreventClose(true);
    m_window->addListener(this);

    // 2. The icon in its disconnected look.
    m_presentation = trayPresentation(VpnConnectionState::disconnected, std::nullopt);
    m_tray->setIcon(iconFor(m_presentation.iconAsset));
    m_tray->setToolTip(m_presentation.tooltip);
    if (_trayAvailable())
        m_tray->show();

    // 3. Its menu.
    co_await _rebuildMenu(VpnConnectionState::disconnected);

    // 4. A left click brings the window back; other clicks are the menu's.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            _showWindow();
    });

    // 5. Follow the connection state from now on.
    m_subscription = m_container.listen(
        connectionStateProvider, [this](const VpnConnectionState *, const VpnConnectionState &state) { _apply(state); },
        true);
}

void TrayController::_apply(VpnConnectionState state)
{
    m_presentation = trayPresentation(state, _serverLabel());
    m_tray->setIcon(iconFor(m_presentation.iconAsset));
    m_tray->setToolTip(m_presentation.tooltip);
    _rebuildMenu(state); // not awaited: the newest rebuild wins
}

QCoro::Task<> TrayController::_rebuildMenu(VpnConnectionState state)
{
    auto menu = std::make_unique<QMenu>();
    const bool connected = state == VpnConnectionState::connected;
    menu->addAction(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    // The connect and disconnect actions arrive with the connection flow.
    connect(menu->addAction(QStringLiteral("Show Vesk VPN")), &QAction::triggered, this, [this] { _showWindow(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] { _quit(); });
    m_tray->setContextMenu(menu.get());
    m_menu = std::move(menu);
    co_return;
}

std::optional<QString> TrayController::_serverLabel() const
{
    return std::nullopt; // no server is connected until the connection flow exists
}

QCoro::Task<> TrayController::_quit()
{
    m_subscription.close();
    m_window->setPreventClose(false);
    m_tray->hide();
    m_window->destroy();
    co_return;
}

void TrayController::onWindowClose()
{
    if (_trayAvailable())
        m_window->hide();
    else
        m_window->minimize();
}

void TrayController::_showWindow()
{
    m_window->restore();
    m_window->show();
    m_window->focus();
}

bool TrayController::_trayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace vesk
