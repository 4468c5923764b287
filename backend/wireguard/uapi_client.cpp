/*
 * Turns each change to a WireGuard device into UAPI key=value lines and hands them to set(). That
 * opens a new local socket for each request, so calls share nothing but the socket path. It blocks
 * until the device has answered and throws std::runtime_error on a timeout or a refusal.
 */
#include "uapi_client.h"

#include "crypto/crypto.h"

#include <QLocalSocket>

#include <stdexcept>

namespace vesk::backend {

void UapiClient::configureDevice(const QString &privateKey, quint16 listenPort) const
{
    set("private_key=" + Crypto::keyToHex(privateKey) + "\nlisten_port=" + QByteArray::number(listenPort) + '\n');
}

void UapiClient::addPeer(const QString &publicKey, const QString &allowedIp) const
{
    set("public_key=" + Crypto::keyToHex(publicKey) + "\nreplace_allowed_ips=true\nallowed_ip=" + allowedIp.toLatin1()
        + '\n');
}

void UapiClient::removePeer(const QString &publicKey) const
{
    set("public_key=" + Crypto::keyToHex(publicKey) + "\nremove=true\n");
}

void UapiClient::set(const QByteArray &body) const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(2000))
        throw std::runtime_error(
            "cannot reach " + m_socketPath.toStdString() + ": " + socket.errorString().toStdString());
    socket.write("set=1\n" + body + '\n');
    QByteArray reply;
    // An empty line ends the answer, which may arrive in several pieces. The 2 s limit starts
    // again with each piece.
    while (!reply.contains("\n\n")) {
        if (!socket.waitForReadyRead(2000))
            throw std::runtime_error("no answer from " + m_socketPath.toStdString());
        reply += socket.readAll();
    }
    if (!reply.startsWith("errno=0\n"))
        throw std::runtime_error("the device refused the change: " + reply.trimmed().toStdString());
}

} // namespace vesk::backend
