#include "tray_controller.h"

#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vesk {

namespace {

// The asset is the 64 px picture, "….png"; the same look is drawn at the
// other sizes a panel asks for (its icon size times the desktop's scale) as
// "…_<size>.png", so that no size is stretched or squeezed from another.
QIcon iconFor(const QString &asset)
{
    const QString path = QStringLiteral(":/") + asset;
    QIcon icon(path);
    const QString stem = path.chopped(4);
    for (const int size : {16, 22, 24, 32, 48, 96, 128})
        icon.addFile(stem + QStringLiteral("_%1.png").arg(size), QSize(size, size));
    return icon;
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

void TrayController::init()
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
    _rebuildMenu(VpnConnectionState::disconnected, std::nullopt);

    // 4. A left click brings the window back; other clicks are the menu's.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            _showWindow();
    });

    // 5. Follow the connection state, and the block beside it, from now on.
    m_subscription = m_container.listen(
        connectionStateProvider, [this](const VpnConnectionState *, const VpnConnectionState &) { _apply(); }, true);
    m_blockSubscription = m_container.listen(connectionBlockProvider,
        [this](const std::optional<ConnectionBlock> *, const std::optional<ConnectionBlock> &) { _apply(); });
}

std::optional<QString> TrayController::_block() const
{
    const auto block = m_container.read(connectionBlockProvider);
    if (!block)
        return std::nullopt;
    return block->text;
}

void TrayController::_apply()
{
    const VpnConnectionState state = m_container.read(connectionStateProvider);
    const std::optional<QString> block = _block();
    m_presentation = trayPresentation(state, _serverLabel(), block);
    m_tray->setIcon(iconFor(m_presentation.iconAsset));
    m_tray->setToolTip(m_presentation.tooltip);
    _rebuildMenu(state, block);
}

void TrayController::_rebuildMenu(VpnConnectionState state, const std::optional<QString> &block)
{
    auto menu = std::make_unique<QMenu>();
    // Blocked: the reason, then both ways out.
    const bool blocked = block && state == VpnConnectionState::disconnected;
    if (blocked) {
        menu->addAction(*block)->setEnabled(false);
        connect(menu->addAction(tr("Connect again")), &QAction::triggered, this,
            [this] { spawn(QStringLiteral("TrayController: connect"), _connectToRecommended()); });
        connect(menu->addAction(tr("Disconnect")), &QAction::triggered, this,
            [this] { spawn(QStringLiteral("TrayController: disconnect"), _disconnect()); });
    } else {
        // What the first item does is fixed now, for the state it was built for.
        const bool connected = state == VpnConnectionState::connected;
        QAction *first = menu->addAction(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
        connect(first, &QAction::triggered, this, [this, connected] {
            if (connected)
                spawn(QStringLiteral("TrayController: disconnect"), _disconnect());
            else
                spawn(QStringLiteral("TrayController: connect"), _connectToRecommended());
        });
    }
    connect(menu->addAction(QStringLiteral("Show Vesk VPN")), &QAction::triggered, this, [this] { _showWindow(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, this,
        [this] { spawn(QStringLiteral("TrayController: quit"), _quit()); });
    m_tray->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

QCoro::Task<> TrayController::_disconnect()
{
    co_await m_life.guard(m_container.notifier(connectionStateProvider).disconnect());
}

QCoro::Task<> TrayController::_connectToRecommended()
{
    // Always the recommended server, not the one picked on the connect page;
    // without one (offline, say) nothing happens.
    std::optional<Server> server;
    try {
        server = co_await m_life.guard(m_container.future(recommendedServerProvider));
    } catch (...) {
        co_return;
    }
    if (server)
        co_await m_life.guard(m_container.notifier(connectionStateProvider).connect(*server));
}

std::optional<QString> TrayController::_serverLabel() const
{
    const auto &server = m_container.notifier(connectionStateProvider).connectedServer();
    if (!server || server->city.isEmpty())
        return std::nullopt;
    return server->city;
}

QCoro::Task<> TrayController::_quit()
{
    // 1. Disconnect first; nothing on the way may keep the user from quitting.
    try {
        co_await m_life.guard(m_container.notifier(connectionStateProvider).disconnect());
    } catch (...) {
    }
    // 2–3.
    m_subscription.close();
    m_blockSubscription.close();
    m_window->setPreventClose(false);
    m_tray->hide();
    m_window->destroy();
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
