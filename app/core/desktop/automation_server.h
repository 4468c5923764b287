#pragma once

#include "core/desktop/quick_item_driver.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace vesk {

class DrivenClock;
class ProviderContainer;
class TrayController;
class WindowManager;

// A test-only way in, built only with VESKVPN_AUTOMATION: tests, benchmarks
// and the screenshot script drive the running client through a local
// socket, one command per line (docs/automation.md). It listens only when
// VESKVPN_AUTOMATION_SOCKET names the socket at start, in a folder only we
// can enter, and the socket itself is the user's alone (0600).
//
// Besides the item commands of docs/automation.md, the older ones keep
// their plain answers:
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
    ~AutomationServer() override;
    // The server when the environment asks for one, else null.
    static std::unique_ptr<AutomationServer> fromEnvironment(
        ProviderContainer &container, TrayController &tray, WindowManager &window);

    // Why a socket may not live at that path; empty when it may.
    static QString socketPathProblem(const QString &path);
    bool listen(const QString &path);
    // "clock advance <ms>" moves this clock (a test build's driven time).
    void setDrivenClock(std::shared_ptr<DrivenClock> clock) { m_clock = std::move(clock); }

private:
    void accept(QLocalSocket *socket);
    QCoro::Task<QString> answer(QString command);
    QString run(const QString &command);
    QString navigate(const QString &verb, const QString &arguments);
    QString advanceClock(const QString &milliseconds);
    QCoro::Task<QString> waitFor(QString arguments);
    // Signs in through the sign-in state, as the sign-in screen does.
    QCoro::Task<QString> signIn(QString arguments);

    ProviderContainer &m_container;
    TrayController &m_tray;
    WindowManager &m_window;
    QuickItemDriver m_driver;
    std::shared_ptr<DrivenClock> m_clock;
    QLocalServer *m_server;
    int m_clients = 0;
    Lifetime m_life;
};

} // namespace vesk
