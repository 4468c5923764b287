#pragma once

#include "core/services/tunnel_driver.h"

#include <QCborValue>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vesk {

namespace channel {
class BinaryMessenger;
}

// The executable answered a tunnel call with an error: its code (one of
// channel::tunnel::error, or kBadAnswer) and its message, "null" when it
// gave none.
class TunnelChannelError : public std::runtime_error
{
public:
    TunnelChannelError(QString code, QString message);
    const QString &code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    QString m_code;
    QString m_message;
};

// Nobody serves the call: the app was given no messenger, or the executable
// does not handle the channel or the method.
class TunnelChannelUnavailable : public std::runtime_error
{
public:
    explicit TunnelChannelUnavailable(const QString &what);
};

// The app's one client of the executable's tunnel control channel. Each
// call waits for the executable's answer (an elevated run may take a while)
// without blocking the event loop.
class TunnelClient
{
public:
    // The code of a TunnelChannelError for an answer of the wrong shape: the
    // app's own, never sent by the executable (whose codes are in
    // tunnel_contract.h).
    static constexpr auto kBadAnswer = "BAD_ANSWER";

    // The messenger belongs to the executable and outlives the app's cells;
    // nullptr when the app runs without it (every call then fails).
    explicit TunnelClient(channel::BinaryMessenger *messenger) : m_messenger(messenger) { }

    // The channel, methods and keys are those of tunnel_contract.h.
    // startTunnel with {"config": config}, and "allow" (the backend API's
    // "ip:port" / "[ip6]:port" literals the kill switch lets out) and "lan"
    // when given. With a tunnel running, the executable replaces it.
    QCoro::Task<> start(QString config, QStringList allow = {}, bool lanAccess = false);
    // stopTunnel.
    QCoro::Task<> stop();
    // getStatus: whether the tunnel service runs.
    QCoro::Task<bool> status();
    // getStats: the running tunnel's traffic; none when the executable has
    // none to tell (-1) or answers something other than counters.
    QCoro::Task<std::optional<TunnelTraffic>> stats();
    // How a getStats answer is read (exposed for tests).
    static std::optional<TunnelTraffic> decodeStats(const QCborValue &answer);

private:
    channel::BinaryMessenger *m_messenger;
};

} // namespace vesk
