#pragma once

#include <QString>

namespace vesk::backend {

// Talks to a WireGuard device through its UAPI socket
// (/var/run/wireguard/<name>.sock): the backend's way of making the peers it
// issues real on a server it runs.
class UapiClient
{
public:
    explicit UapiClient(QString socketPath) : m_socketPath(std::move(socketPath)) { }

    // Sets the device's own key and port (keeps its peers).
    void configureDevice(const QString &privateKey, quint16 listenPort) const;
    void addPeer(const QString &publicKey, const QString &allowedIp) const;
    void removePeer(const QString &publicKey) const;

private:
    // Sends one "set=1" request; throws std::runtime_error unless errno=0.
    void set(const QByteArray &body) const;

    QString m_socketPath;
};

} // namespace vesk::backend
