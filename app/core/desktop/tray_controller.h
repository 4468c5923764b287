#pragma once

#include "core/desktop/tray_presentation.h"
#include "core/desktop/window_manager.h"
#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vesk {

// The tray icon that follows the connection state, and the window's close
// button turned into "hide to the tray": closing the window never ends the
// process. Quitting is only possible from the tray menu.
//
// Where the desktop has no tray, closing minimises instead: a hidden window
// could not be reached again, and the single-instance guard would refuse a
// new copy.
class TrayController : public QObject, public WindowListener
{
    Q_OBJECT
public:
    TrayController(
        ProviderContainer &container, QSystemTrayIcon *tray, WindowManager *window, QObject *parent = nullptr);
    ~TrayController() override;

    void init();
    void onWindowClose() override;

    // What the tray shows now; for tests.
    TrayPresentation presentation() const { return m_presentation; }
    QMenu *menu() const { return m_menu.get(); }

private:
    // Installs a complete menu for the state; the newest state wins.
    void _rebuildMenu(VpnConnectionState state, const std::optional<QString> &block);
    std::optional<QString> _block() const;
    std::optional<QString> _serverLabel() const;
    QCoro::Task<> _quit();
    QCoro::Task<> _disconnect();
    QCoro::Task<> _connectToRecommended();
    void _apply();
    void _showWindow();
    bool _trayAvailable() const;

    ProviderContainer &m_container;
    QSystemTrayIcon *m_tray;
    WindowManager *m_window;
    std::unique_ptr<QMenu> m_menu;
    Subscription m_subscription;
    Subscription m_blockSubscription;
    TrayPresentation m_presentation;
    Lifetime m_life;
};

} // namespace vesk
