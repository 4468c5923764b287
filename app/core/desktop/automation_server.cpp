#include "automation_server.h"

#include "core/desktop/tray_controller.h"
#include "core/desktop/window_manager.h"
#include "core/providers/connection_notifier.h"

#include <QAction>
#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>

#include <memory>

namespace vesk {

AutomationServer::AutomationServer(
    ProviderContainer &container, TrayController &tray, WindowManager &window, QObject *parent)
    : QObject(parent), m_container(container), m_tray(tray), m_window(window), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

std::unique_ptr<AutomationServer> AutomationServer::fromEnvironment(
    ProviderContainer &container, TrayController &tray, WindowManager &window)
{
    const QString path = qEnvironmentVariable(kSocketVariable);
    if (path.isEmpty())
        return nullptr;
    auto server = std::make_unique<AutomationServer>(container, tray, window);
    if (!server->listen(path))
        return nullptr;
    return server;
}

bool AutomationServer::listen(const QString &path)
{
    QLocalServer::removeServer(path);
    if (m_server->listen(path))
        return true;
    qDebug().noquote() << QStringLiteral("AutomationServer: listen failed: ") + m_server->errorString();
    return false;
}

void AutomationServer::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
        while (socket->canReadLine()) {
            const QString command = QString::fromUtf8(socket->readLine()).trimmed();
            socket->write(run(command).toUtf8() + '\n');
            socket->flush();
        }
    });
}

QString AutomationServer::run(const QString &command)
{
    if (command == QLatin1String("state"))
        return vpnConnectionStateText(m_container.read(connectionStateProvider));
    if (command.startsWith(QLatin1String("tray "))) {
        const QString text = command.mid(5);
        for (QAction *action : m_tray.menu()->actions()) {
            if (action->text() == text) {
                // Answered first: "Quit" may end the process.
                QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                return QStringLiteral("ok");
            }
        }
        return QStringLiteral("error: no tray item ") + text;
    }
    if (command == QLatin1String("window close")) {
        // As the window's own close button does.
        m_window.requestClose();
        return QStringLiteral("ok");
    }
    if (command == QLatin1String("window visible"))
        return m_window.isVisible() ? QStringLiteral("true") : QStringLiteral("false");
    return QStringLiteral("error: unknown command");
}

} // namespace vesk
