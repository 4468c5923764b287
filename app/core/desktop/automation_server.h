#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vesk {

class ProviderContainer;
class TrayController;
class WindowManager;

// A test-only way in: end-to-end tests drive the running client through a
// local socket, one command per line, answered with "ok" or "error: why".
// It exists only when VESKVPN_AUTOMATION_SOCKET names the socket's path at
// start, and the socket is open to the same user only.
//
//   state              the connection state ("VpnConnectionState.connected")
//   tray <item text>   triggers that item of the tray menu ("tray Quit")
//   window close       closes the window as its close button does
//   window visible     "true" or "false"
class AutomationServer : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kSocketVariable = "VESKVPN_AUTOMATION_SOCKET";

    AutomationServer(
        ProviderContainer &container, TrayController &tray, WindowManager &window, QObject *parent = nullptr);
    // The server when the environment asks for one, else null.
    static std::unique_ptr<AutomationServer> fromEnvironment(
        ProviderContainer &container, TrayController &tray, WindowManager &window);

    bool listen(const QString &path);

private:
    void serve(QLocalSocket *socket);
    QString run(const QString &command);

    ProviderContainer &m_container;
    TrayController &m_tray;
    WindowManager &m_window;
    QLocalServer *m_server;
};

} // namespace vesk
