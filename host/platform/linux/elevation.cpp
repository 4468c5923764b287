#include "elevation.h"

#include "host_log.h"
#include "tunnel_paths.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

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

    // Owned by nobody once started: a run that outlasts the wait goes on.
    auto *process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(program, arguments);
    if (!co_await qCoro(process).waitForStarted()) {
        hostLog(QStringLiteral("Elevation: cannot start ") + program);
        process->deleteLater();
        co_return ElevationOutcome::Failed;
    }
    if (!co_await qCoro(process).waitForFinished(m_options.timeout)) {
        hostLog(QStringLiteral("Elevation: no answer within %1 s").arg(m_options.timeout.count() / 1000));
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
