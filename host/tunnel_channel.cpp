/*
 * Serves the tunnel calls of the app by running this program's install and remove verbs with
 * elevated rights. handle() queues a call with its reply, and drain() takes the calls one by one
 * through answer(), so a later call waits until the one before it has been replied to. A start
 * checks its argument, writes the hand-off files, awaits the installer, deletes the files and
 * turns the outcome into an encoded answer. Status and counters come from two replaceable
 * functions in the options.
 */
#include "tunnel_channel.h"

#include "config_handoff.h"
#include "host_log.h"
#include "platform/linux/service_manager.h"
#include "platform/linux/systemd_service_manager.h"
#include "platform/linux/tunnel_lock.h"
#include "private_folder.h"
#include "tunnel_contract.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoro/QCoroProcess>
#include <QFile>
#include <QProcess>

namespace vesk::host {

using namespace channel;
namespace contract = channel::tunnel;

namespace {

// The installer gets its paths built from these names, and startTunnel() deletes by the same
// names, so writing, passing and removing must keep using them.
constexpr auto kConfigName = "veskvpn.conf";
constexpr auto kAllowName = "veskvpn.allow";

// The allow list as the installer reads it, or nothing when the argument's
// "allow" or "lan" have the wrong shape. Only the characters of address
// literals and ports pass, so that no entry can become a line of its own;
// the installer checks the rest as root.
std::optional<QByteArray> allowListText(const QCborMap &argument)
{
    // A missing key reads as undefined and counts as an empty list or as false; an explicit null
    // is neither and is refused.
    const QCborValue allow = argument.value(QString::fromLatin1(contract::key::kAllow));
    const QCborValue lan = argument.value(QString::fromLatin1(contract::key::kLan));
    if (!(allow.isUndefined() || allow.isArray()) || !(lan.isUndefined() || lan.isBool()))
        return std::nullopt;
    QByteArray text;
    for (const QCborValue &entry : allow.toArray()) {
        const QString literal = entry.toString();
        if (!entry.isString() || literal.isEmpty() || literal.size() > 64)
            return std::nullopt;
        for (const QChar c : literal) {
            if (!(c.isDigit() || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F') || c == u'.' || c == u':'
                    || c == u'[' || c == u']'))
                return std::nullopt;
        }
        text += "api = " + literal.toLatin1() + '\n';
    }
    if (lan.toBool())
        text += "lan = yes\n";
    // Empty text is a valid result, meaning no allow file is needed; only nullopt means a bad
    // argument.
    return text;
}

// true, ("CANCELLED", cancelled) or ("TUNNEL_ERROR", failed); an outcome
// still unknown is a failure.
QByteArray answerFor(ElevationOutcome outcome, const QString &cancelled, const QString &failed)
{
    // startTunnel() settles Unknown before it comes here, while stopTunnel() passes it on as it
    // is.
    switch (outcome) {
    case ElevationOutcome::Success:
        return encodeSuccess(true);
    case ElevationOutcome::Cancelled:
        return encodeError(QString::fromLatin1(contract::error::kCancelled), cancelled);
    case ElevationOutcome::Failed:
    case ElevationOutcome::Unknown:
        break;
    }
    return encodeError(QString::fromLatin1(contract::error::kTunnelError), failed);
}

// A small file read: answered at once, in the order of the calls.
QCborMap statsAnswer(const std::optional<TunnelStats> &stats)
{
    // -1 marks counters that are not available, which a real count of 0 must not be confused with.
    QCborMap answer;
    answer.insert(QString::fromLatin1(contract::key::kRxBytes), stats ? stats->rxBytes : qint64(-1));
    answer.insert(QString::fromLatin1(contract::key::kTxBytes), stats ? stats->txBytes : qint64(-1));
    answer.insert(QString::fromLatin1(contract::key::kLastHandshake), stats ? stats->lastHandshake : qint64(-1));
    return answer;
}

} // namespace

QCoro::Task<bool> isTunnelServiceRunning()
{
    // Without systemd there is no unit to ask, so the state the tunnel itself publishes decides.
    if (!TunnelServiceManager::systemdRuns())
        co_return TunnelLock::publishedRunning(TunnelPaths::fromEnvironment());
    QProcess systemctl;
    systemctl.start(
        QStringLiteral("systemctl"), {QStringLiteral("is-active"), QString::fromLatin1(SystemdServiceManager::kUnit)});
    // The result of the wait is not needed: after a timeout or a failed start the output is empty,
    // which compares as not running. So does "activating"; only the exact word "active" counts.
    co_await qCoro(systemctl).waitForFinished(std::chrono::seconds(5));
    co_return QString::fromUtf8(systemctl.readAllStandardOutput()).trimmed() == QLatin1String("active");
}

// The elevator reads m_options, not the moved-from parameter, which relies on m_options being
// declared before m_elevator.
TunnelChannel::TunnelChannel(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_elevator(m_options.elevation)
{
    // A function the caller has set is kept; only an empty one gets the real source.
    if (!m_options.isRunning)
        m_options.isRunning = [] { return isTunnelServiceRunning(); };
    if (!m_options.stats)
        m_options.stats = [] { return TunnelLock::publishedStats(TunnelPaths::fromEnvironment()); };
}

TunnelChannel::Options TunnelChannel::defaultOptions()
{
    // isRunning and stats stay empty here, because the constructor fills them in.
    Options options;
    options.configDirectory = runtimeFolder();
    return options;
}

QString TunnelChannel::configFile() const
{
    return m_options.configDirectory + u'/' + QString::fromLatin1(kConfigName);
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
    // A call that arrives while drain() is suspended is only queued; the running loop picks it up.
    // A second loop would let two elevated runs overlap.
    if (!m_draining)
        drain();
}

QCoro::Task<> TunnelChannel::drain()
{
    // Set before the first co_await, so handle() sees it as soon as drain() has returned to it.
    m_draining = true;
    while (!m_queue.empty()) {
        Pending next = std::move(m_queue.front());
        m_queue.pop_front();
        const QByteArray result = co_await answer(next.call);
        next.reply(result);
    }
    // No co_await lies between finding the queue empty and this line, so no call can slip in and
    // be left waiting.
    m_draining = false;
}

// The call is taken by value so that it lives in this coroutine's frame; startTunnel() holds a
// reference into it across its own waits.
QCoro::Task<QByteArray> TunnelChannel::answer(MethodCall call)
{
    if (call.method == QLatin1String(contract::method::kStartTunnel))
        co_return co_await startTunnel(call.arguments);
    if (call.method == QLatin1String(contract::method::kStopTunnel))
        co_return co_await stopTunnel();
    if (call.method == QLatin1String(contract::method::kGetStatus))
        co_return encodeSuccess(co_await m_options.isRunning());
    if (call.method == QLatin1String(contract::method::kGetStats))
        co_return encodeSuccess(statsAnswer(m_options.stats()));
    co_return MethodCallHandler::notImplemented();
}

QCoro::Task<QByteArray> TunnelChannel::startTunnel(const QCborValue &argument)
{
    // 1–2. The argument.
    const QString configKey = QString::fromLatin1(contract::key::kConfig);
    const QString invalid = QString::fromLatin1(contract::error::kInvalidArgs);
    // A null argument is not a map and gets the same answer as a map without the key.
    if (!argument.isMap() || !argument.toMap().contains(configKey))
        co_return encodeError(invalid, QStringLiteral("Config is required"));
    const QCborValue config = argument.toMap().value(configKey);
    if (!config.isString())
        co_return encodeError(invalid, QStringLiteral("Config must be a string"));

    // Checked before any file is written, so a refused call leaves no private key on disk.
    const auto allowText = allowListText(argument.toMap());
    if (!allowText)
        co_return encodeError(invalid, QStringLiteral("Allow must be a list of address literals, lan a bool"));

    // 3. The files the installer reads.
    if (!writeConfigHandOff(m_options.configDirectory, QString::fromLatin1(kConfigName), config.toString().toUtf8())
        || (!allowText->isEmpty()
            && !writeConfigHandOff(m_options.configDirectory, QString::fromLatin1(kAllowName), *allowText))) {
        // The configuration is written first, so it may already exist when writing the allow list
        // fails.
        QFile::remove(configFile());
        co_return encodeError(
            QString::fromLatin1(contract::error::kConfigWrite), QStringLiteral("Failed to write config file"));
    }

    // 4–5. The elevated installer, which replaces a running tunnel. Once it
    //      has answered (or we stopped waiting: it reads the files first
    //      thing) the private key goes.
    const QString allowFile = m_options.configDirectory + u'/' + QString::fromLatin1(kAllowName);
    // The order matters: parseRunMode() reads the configuration path right after the verb and the
    // allow list after that.
    QStringList arguments;
    arguments << QString::fromLatin1(contract::verb::kInstall) << configFile();
    if (!allowText->isEmpty())
        arguments << allowFile;
    ElevationOutcome outcome = co_await m_elevator.run(arguments);
    QFile::remove(configFile());
    // Also runs when this call wrote no allow list; removing a missing file merely returns false.
    QFile::remove(allowFile);
    // An end that tells nothing: the service manager knows whether the
    // tunnel we asked for runs, and the app must not say "disconnected"
    // while it does.
    if (outcome == ElevationOutcome::Unknown) {
        outcome = co_await m_options.isRunning() ? ElevationOutcome::Success : ElevationOutcome::Failed;
        hostLog(outcome == ElevationOutcome::Success
                ? QStringLiteral("startTunnel: the installer's end was unclear, but the tunnel service runs")
                : QStringLiteral("startTunnel: the installer's end was unclear, and the tunnel service does not run"));
    }
    co_return answerFor(
        outcome, QStringLiteral("Connection cancelled"), QStringLiteral("Could not start the VPN service"));
}

QCoro::Task<QByteArray> TunnelChannel::stopTunnel()
{
    QStringList arguments;
    arguments << QString::fromLatin1(contract::verb::kRemove);
    // Unlike a start, an unclear end is not checked against isRunning() and is answered as a
    // failure.
    const ElevationOutcome outcome = co_await m_elevator.run(arguments);
    co_return answerFor(
        outcome, QStringLiteral("Disconnect cancelled"), QStringLiteral("Could not stop the VPN service"));
}

} // namespace vesk::host
