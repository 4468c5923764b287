#pragma once

#include "method_channel.h"
#include "platform/linux/elevation.h"
#include "platform/linux/tunnel_paths.h"
#include "platform/linux/tunnel_stats.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>

namespace vesk::host {

// The tunnel control channel "com.veskvpn.vpn/tunnel": startTunnel,
// stopTunnel, getStatus, getStats. The counters come from the status the
// tunnel publishes for everyone, in either service mode: the desktop never
// needs the device's root-only socket. Calls are answered one at a time, in the
// order they came; the window keeps drawing while an elevated run works.
class TunnelChannel : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        Elevator::Options elevation = Elevator::defaultOptions();
        // Where the desktop process hands the configuration to the
        // installer: veskvpn.conf in this user's private runtime folder
        // (channel::runtimeFolder()), removed once the installer has answered.
        QString configDirectory;
        std::function<QCoro::Task<bool>()> isRunning; // default: the service manager's answer
        // default: what the running tunnel published (TunnelLock::publishedStats)
        std::function<std::optional<TunnelStats>()> stats;
    };

    explicit TunnelChannel(Options options, QObject *parent = nullptr);
    static Options defaultOptions();

    void registerOn(channel::BinaryMessenger &messenger);
    void handle(const channel::MethodCall &call, channel::BinaryMessenger::Reply reply);

    QString configFile() const;

private:
    struct Pending
    {
        channel::MethodCall call;
        channel::BinaryMessenger::Reply reply;
    };

    QCoro::Task<> drain();
    QCoro::Task<QByteArray> answer(channel::MethodCall call);
    QCoro::Task<QByteArray> startTunnel(const QCborValue &argument);
    QCoro::Task<QByteArray> stopTunnel();

    Options m_options;
    Elevator m_elevator;
    std::deque<Pending> m_queue;
    bool m_draining = false;
};

// Whether the tunnel service runs, asked without blocking the event loop.
QCoro::Task<bool> isTunnelServiceRunning();

} // namespace vesk::host
