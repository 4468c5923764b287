#include "systemd_service_manager.h"

#include "command.h"
#include "host_log.h"
#include "tunnel_runner.h"
#include "tunnel_unit_template.h"
#include "wireguard_device.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

namespace vesk::host {

namespace {

// No caller here passes its own timeout, so changing the default also affects enable --now, which
// waits for the tunnel to come up.
CommandResult systemctl(const QStringList &arguments, int timeoutMs = 20000)
{
    return runCommand(QStringLiteral("systemctl"), arguments, {}, timeoutMs);
}

// Reads the printed word, not the exit status: is-active exits non-zero for "activating" and
// "failed" alike, and stopAndRemove() has to tell them apart.
QString activeState()
{
    return QString::fromUtf8(
        systemctl({QStringLiteral("is-active"), QString::fromLatin1(SystemdServiceManager::kUnit)}).output)
        .trimmed();
}

// systemd splits ExecStart like a shell would; quote and escape.
QString quotedArgument(QString text)
{
    // Backslashes go first, or those added before quotes would be doubled too: a"b must become
    // a\"b. A percent sign is doubled because systemd expands specifiers such as %n.
    text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'%', QStringLiteral("%%"));
    return u'"' + text + u'"';
}

} // namespace

QByteArray SystemdServiceManager::unitText(const QString &executable, const QString &configPath)
{
    QString text = QString::fromUtf8(kTunnelUnitTemplate);
    text.replace(QStringLiteral("@EXECUTABLE@"), quotedArgument(executable));
    text.replace(QStringLiteral("@CONFIG@"), quotedArgument(configPath));
    return text.toUtf8();
}

QString SystemdServiceManager::unitPath() const
{
    return m_unitDirectory + u'/' + QString::fromLatin1(kUnit);
}

bool SystemdServiceManager::installAndStart(const QString &configPath)
{
    const QString executable = ownExecutablePath();
    if (executable.isEmpty()) {
        hostLog(QStringLiteral("InstallAndStartTunnel: could not resolve exe path"));
        return false;
    }
    // A start reported as failed leaves nothing that could come up later
    // (Restart=on-failure) behind the app's back.
    const auto failStart = [](const QString &why) {
        hostLog(QStringLiteral("InstallAndStartTunnel: ") + why);
        systemctl({QStringLiteral("disable"), QStringLiteral("--now"), QString::fromLatin1(kUnit)});
        return false;
    };
    // Running already: replaced. Our tunnel makes way without opening its
    // kill switch, and the start below brings up the new file. A tunnel that
    // does not make way stays as it is.
    if (activeState() == QLatin1String("active") && !handOver())
        return false;

    // A packaged unit (installed with the program) is used as it is; a
    // development build writes its own under /etc.
    const QByteArray unit = unitText(executable, configPath);
    QFile current(unitPath());
    if (!isPackaged() && (!current.open(QIODevice::ReadOnly) || current.readAll() != unit)) {
        QSaveFile file(unitPath());
        if (!file.open(QIODevice::WriteOnly) || file.write(unit) != unit.size() || !file.commit()) {
            hostLog(QStringLiteral("InstallAndStartTunnel: writing the unit failed"));
            return false;
        }
        QFile::setPermissions(unitPath(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!systemctl({QStringLiteral("daemon-reload")}).ok()) {
            hostLog(QStringLiteral("InstallAndStartTunnel: systemctl daemon-reload failed"));
            return false;
        }
    }
    // Waits until the tunnel says READY=1 (Type=notify), or fails.
    if (!systemctl({QStringLiteral("enable"), QStringLiteral("--now"), QString::fromLatin1(kUnit)}).ok())
        return failStart(QStringLiteral("systemctl enable --now failed"));
    return serviceIsUp() || failStart(QStringLiteral("the service did not stay up with its device"));
}

bool SystemdServiceManager::handOver() const
{
    static_assert(kHandOverSignal == SIGUSR1, "systemctl is told the signal by name");
    // Only the tunnel itself: its device process goes when it deletes the
    // device, and systemd must not see a stop of its own (that would be a
    // deliberate one, which opens the kill switch).
    if (!systemctl({QStringLiteral("kill"), QStringLiteral("--signal=SIGUSR1"), QStringLiteral("--kill-who=main"),
                       QString::fromLatin1(kUnit)})
             .ok()) {
        hostLog(QStringLiteral("InstallAndStartTunnel: the running service could not be asked to hand over"));
        return false;
    }
    for (int poll = 0; poll < 200; ++poll) {
        const QString state = activeState();
        if (state != QLatin1String("active") && state != QLatin1String("deactivating"))
            return true;
        QThread::msleep(50);
    }
    hostLog(QStringLiteral("InstallAndStartTunnel: the running service did not hand over in time"));
    return false;
}

bool SystemdServiceManager::serviceIsUp() const
{
    return activeState() == QLatin1String("active") && WireGuardDevice::isUp(m_interfaceName);
}

bool SystemdServiceManager::isPackaged() const
{
    return QFile::exists(QStringLiteral("/usr/lib/systemd/system/") + QString::fromLatin1(kUnit))
        || QFile::exists(QStringLiteral("/lib/systemd/system/") + QString::fromLatin1(kUnit));
}

bool SystemdServiceManager::stopAndRemove()
{
    // Nothing installed in either place counts as success.
    if (!QFile::exists(unitPath()) && !isPackaged())
        return true;
    // --no-block returns at once; the loop below then waits up to 50 times 200 ms, about 10
    // seconds plus the time of the calls. States such as "inactive" or "failed" end it early.
    systemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), QString::fromLatin1(kUnit)});
    for (int poll = 0; poll < 50; ++poll) {
        const QString state = activeState();
        if (state != QLatin1String("active") && state != QLatin1String("deactivating")
            && state != QLatin1String("activating"))
            break;
        QThread::msleep(200);
    }
    // Removed even when it did not stop in time.
    systemctl({QStringLiteral("disable"), QString::fromLatin1(kUnit)});
    // Only our own file is deleted; a packaged unit stays on disk, disabled.
    if (QFile::exists(unitPath()) && !QFile::remove(unitPath())) {
        hostLog(QStringLiteral("StopAndRemoveTunnel: deleting the unit failed"));
        return false;
    }
    systemctl({QStringLiteral("daemon-reload")});
    // Clears a "failed" state that systemd would otherwise go on showing. Its result does not
    // matter.
    systemctl({QStringLiteral("reset-failed"), QString::fromLatin1(kUnit)});
    return true;
}

bool SystemdServiceManager::isRunning()
{
    return activeState() == QLatin1String("active");
}

} // namespace vesk::host
