#pragma once

// A TCP server on loopback for answers no real HTTP server gives (cut off,
// trickling, endless, flooding): each time a connection's request head has
// arrived, `answer` writes what it likes on the socket.

#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace vesk::test {

class RawHttpServer
{
public:
    explicit RawHttpServer(std::function<void(QTcpSocket *)> answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        m_answer(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    // The server's address followed by `path` ("/api" for the backend's).
    QString baseUrl(const QString &path = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) + path;
    }

private:
    std::function<void(QTcpSocket *)> m_answer;
    QTcpServer m_server; // goes first, with its connections
};

} // namespace vesk::test
