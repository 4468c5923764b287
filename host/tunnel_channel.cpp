#include "tunnel_channel.h"

#include "platform/linux/service_manager.h"
#include "platform/linux/systemd_service_manager.h"
#include "platform/linux/tunnel_lock.h"
#include "tunnel_contract.h"

#include <QCborMap>
#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::host {

using namespace channel;
namespace contract = channel::tunnel;

namespace {

// true, ("CANCELLED", cancelled) or ("TUNNEL_ERROR", failed).
QByteArray answerFor(ElevationOutcome outcome, const QString &cancelled, const QString &failed)
{
    switch (outcome) {
    case ElevationOutcome::Success:
        return encodeSuccess(true);
    case ElevationOutcome::Cancelled:
        return encodeError(QString::fromLatin1(contract::error::kCancelled), cancelled);
    case ElevationOutcome::Failed:
        break;
    }
    return encodeError(QString::fromLatin1(contract::error::kTunnelError), failed);
}

} // namespace

QCoro::Task<bool> isTunnelServiceRunning()
{
    if (!TunnelServiceManager::systemdRuns())
        co_return TunnelLock::state(TunnelPaths::fromEnvironment()) == TunnelLock::State::Running;
    QProcess systemctl;
    systemctl.start(
        QStringLiteral("systemctl"), {QStringLiteral("is-active"), QString::fromLatin1(SystemdServiceManager::kUnit)});
    co_await qCoro(systemctl).waitForFinished(std::chrono::seconds(5));
    co_return QString::fromUtf8(systemctl.readAllStandardOutput()).trimmed() == QLatin1String("active");
}

TunnelChannel::TunnelChannel(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_elevator(m_options.elevation)
{
    if (!m_options.isRunning)
        m_options.isRunning = [] { return isTunnelServiceRunning(); };
}

TunnelChannel::Options TunnelChannel::defaultOptions()
{
    Options options;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    options.configDirectory = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/veskvpn");
    return options;
}

QString TunnelChannel::configFile() const
{
    return m_options.configDirectory + QStringLiteral("/veskvpn.conf");
}

void TunnelChannel::registerOn(BinaryMessenger &messenger)
{
    messenger.setHandler(QString::fromLatin1(contract::kChannel),
        MethodCallHandler::wrap(
            [this](const MethodCall &call, MethodCallHandler::Respond reply) { handle(call, std::move(reply)); }));
}

void TunnelChannel::handle(const MethodCall &call, BinaryMessenger::Reply reply)
{
    m_queue.push_back({call, std::move(reply)});
    if (!m_draining)
        drain();
}

QCoro::Task<> TunnelChannel::drain()
{
    m_draining = true;
    while (!m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        const QByteArray result = co_await answer(next.call);
        next.reply(result);
    }
    m_draining = false;
}

QCoro::Task<QByteArray> TunnelChannel::answer(MethodCall call)
{
    if (call.method == QLatin1String(contract::method::kStartTunnel))
        co_return co_await startTunnel(call.arguments);
    if (call.method == QLatin1String(contract::method::kStopTunnel))
        co_return co_await stopTunnel();
    if (call.method == QLatin1String(contract::method::kGetStatus))
        co_return encodeSuccess(co_await m_options.isRunning());
    if (call.method == QLatin1String(contract::method::kGetStats)) {
        QCborMap stats;
        stats.insert(QString::fromLatin1(contract::key::kRxBytes), qint64(-1));
        stats.insert(QString::fromLatin1(contract::key::kTxBytes), qint64(-1));
        co_return encodeSuccess(stats);
    }
    co_return MethodCallHandler::notImplemented();
}

QCoro::Task<QByteArray> TunnelChannel::startTunnel(const QCborValue &argument)
{
    // 1–2. The argument.
    const QString configKey = QString::fromLatin1(contract::key::kConfig);
    const QString invalid = QString::fromLatin1(contract::error::kInvalidArgs);
    if (!argument.isMap() || !argument.toMap().contains(configKey))
        co_return encodeError(invalid, QStringLiteral("Config is required"));
    const QCborValue config = argument.toMap().value(configKey);
    if (!config.isString())
        co_return encodeError(invalid, QStringLiteral("Config must be a string"));

    // 3. The file the installer reads.
    if (!writeConfig(config.toString()))
        co_return encodeError(
            QString::fromLatin1(contract::error::kConfigWrite), QStringLiteral("Failed to write config file"));

    // 4–5. The elevated installer.
    QStringList arguments;
    arguments << QStringLiteral("/svc-install") << configFile();
    const ElevationOutcome outcome = co_await m_elevator.run(arguments);
    co_return answerFor(
        outcome, QStringLiteral("Connection cancelled"), QStringLiteral("Could not start the VPN service"));
}

QCoro::Task<QByteArray> TunnelChannel::stopTunnel()
{
    QStringList arguments;
    arguments << QStringLiteral("/svc-remove");
    const ElevationOutcome outcome = co_await m_elevator.run(arguments);
    co_return answerFor(
        outcome, QStringLiteral("Disconnect cancelled"), QStringLiteral("Could not stop the VPN service"));
}

bool TunnelChannel::writeConfig(const QString &text)
{
    // Private to the user: the file holds the tunnel's private key.
    if (m_options.configDirectory.isEmpty() || !QDir().mkpath(m_options.configDirectory))
        return false;
    const QByteArray directory = QFile::encodeName(m_options.configDirectory);
    if (::chmod(directory.constData(), 0700) != 0)
        return false;
    const QByteArray bytes = text.toUtf8();
    const int fd = ::open(
        QFile::encodeName(configFile()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n <= 0)
            break;
        written += n;
    }
    const bool complete = written == bytes.size();
    return ::close(fd) == 0 && complete;
}

} // namespace vesk::host
