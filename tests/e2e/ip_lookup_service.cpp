// A stand-in for a public IP lookup service, for tests and benchmarks that
// run it inside a network namespace of their own: every HTTP request is
// answered with {"ip": "<the address the request came from>"}, so it
// reports whatever address a tunnel gave the caller.
//
//   ip_lookup_service <address> <port>
// Prints "listening" once it accepts connections, and ends with its parent.

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <csignal>
#include <sys/prctl.h>

namespace {

// Enough for any request line and headers a client sends here.
constexpr qsizetype kLargestRequest = 16 * 1024;

void serve(QTcpSocket *socket)
{
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
        if (socket->property("answered").toBool())
            return;
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        if (request.size() > kLargestRequest) {
            socket->abort();
            return;
        }
        socket->setProperty("request", request);
        if (!request.contains("\r\n\r\n"))
            return;
        QHostAddress peer = socket->peerAddress();
        bool mapped = false;
        const QHostAddress v4(peer.toIPv4Address(&mapped));
        if (mapped)
            peer = v4;
        const QByteArray body = "{\"ip\":\"" + peer.toString().toLatin1() + "\"}";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->setProperty("answered", true);
        socket->disconnectFromHost();
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing of a test may outlive it, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool portOk = false;
    const quint16 port = arguments.size() == 3 ? arguments.at(2).toUShort(&portOk) : 0;
    QTcpServer server;
    if (!portOk || !server.listen(QHostAddress(arguments.at(1)), port)) {
        QTextStream(stderr) << "usage: ip_lookup_service <address> <port> (" << server.errorString() << ")\n";
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            serve(socket);
    });
    QTextStream(stdout) << "listening\n" << Qt::flush;
    return app.exec();
}
