#include "elevation.h"

#include "host_log.h"
#include "tunnel_paths.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

#include <memory>
#include <unistd.h>

namespace vesk::host {

Elevator::Options Elevator::defaultOptions()
{
    Options options;
    options.executable = ownExecutablePath();
    const QString pkexec = qEnvironmentVariable("VESKVPN_PKEXEC");
    if (!pkexec.isEmpty()) {
        options.pkexec = pkexec;
        options.directWhenRoot = false;
    }
    return options;
}

QCoro::Task<ElevationOutcome> Elevator::run(QStringList arguments)
{
    if (m_options.executable.isEmpty())
        co_return ElevationOutcome::Failed;
    const bool direct = m_options.directWhenRoot && ::geteuid() == 0;
    const QString program = direct ? m_options.executable : m_options.pkexec;
    if (!direct)
        arguments.prepend(m_options.executable);

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
    if (!co_await qCoro(process.get()).waitForStarted()) {
        hostLog(QStringLiteral("Elevation: cannot start ") + program);
        co_return ElevationOutcome::Failed;
    }
    if (process->state() != QProcess::NotRunning && !co_await qCoro(process.get()).waitForFinished(m_options.timeout)) {
        hostLog(QStringLiteral("Elevation: no answer within %1 s").arg(m_options.timeout.count() / 1000));
        // Left to finish on its own; it cleans up after itself.
        QProcess *running = process.release();
        QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
        co_return ElevationOutcome::Failed;
    }
    if (process->exitStatus() != QProcess::NormalExit)
        co_return ElevationOutcome::Failed;
    const int code = process->exitCode();
    if (code == 0)
        co_return ElevationOutcome::Success;
    if (!direct && code == 126)
        co_return ElevationOutcome::Cancelled;
    co_return ElevationOutcome::Failed;
}

} // namespace vesk::host
