#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vesk {

// The running tunnel's traffic, as its device counts it: bytes received and
// sent since the device was made, and when it last completed a handshake.
struct TunnelTraffic
{
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    // Since the epoch; none before the first handshake.
    std::optional<std::chrono::seconds> lastHandshake;

    friend bool operator==(const TunnelTraffic &, const TunnelTraffic &) = default;
};

// What starts and stops the tunnel on this platform. The connection flow
// knows that a tunnel starts; a driver knows how. Tests put a fake here.
class TunnelDriver
{
public:
    virtual ~TunnelDriver() = default;

    // Starts the tunnel with this configuration text, as it is; a running
    // tunnel is replaced.
    virtual QCoro::Task<> connect(QString config) = 0;
    // The same, and with `lanAccess` the kill switch also lets out the local
    // networks. A driver without a kill switch of its own ignores it.
    virtual QCoro::Task<> connectAllowing(QString config, bool lanAccess)
    {
        Q_UNUSED(lanAccess);
        return connect(std::move(config));
    }
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<bool> isRunning() = 0;
    // The running tunnel's traffic; none when no tunnel runs or this
    // platform cannot tell, which a liveness check takes as "no news".
    virtual QCoro::Task<std::optional<TunnelTraffic>> traffic() { co_return std::nullopt; }
};

// The platform refused a start or a stop. message() is the whole text
// ("Failed to start VPN tunnel: Connection cancelled"); code() the
// platform's reason ("CANCELLED" when the user declined the elevation).
class TunnelDriverError : public std::runtime_error
{
public:
    TunnelDriverError(QString message, QString code);
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }

private:
    QString m_message;
    QString m_code;
};

} // namespace vesk
