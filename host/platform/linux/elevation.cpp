/*
 * Starts this program again with administrator rights and turns the way it ends into an outcome.
 * run waits twice through waitUntil: first for output or an early end, then for the end of the
 * work under its own limit. The event loop keeps running meanwhile, so the Elevator must outlive
 * the coroutine, which reads its options after resuming. A process given up on is handed to letGo
 * and outlives the call.
 */
#include "elevation.h"

#include "host_log.h"
#include "tunnel_paths.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <memory>
#include <unistd.h>

namespace vesk::host {

namespace {

// Resumes whenever the process says something or ends, until `done` holds
// (true) or the limit is reached (false).
QCoro::Task<bool> waitUntil(QProcess *process, std::chrono::milliseconds limit, std::function<bool()> done)
{
    // Fixed once for all rounds, so that output waking the loop does not extend the limit.
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            co_return false;
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(std::chrono::milliseconds(deadline.remainingTime()));
        // Restarting the timer at 0 ms ends the wait early, so one co_await serves both the
        // signals and the limit. The timer is also the connections' context object: they go with
        // it at the end of each round, before the captured reference dangles.
        const auto rouse = [&wake] { wake.start(0); };
        QObject::connect(process, &QProcess::readyReadStandardOutput, &wake, rouse);
        QObject::connect(process, &QProcess::finished, &wake, rouse);
        co_await wake;
    }
    co_return true;
}

// A run we stop waiting for finishes on its own and cleans up after itself.
void letGo(std::unique_ptr<QProcess> process)
{
    // QProcess's destructor kills a program still running, so the object must live until finished
    // deletes it.
    QProcess *running = process.release();
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
}

} // namespace

Elevator::Options Elevator::defaultOptions()
{
    Options options;
    options.executable = ownExecutablePath();
    const QString pkexec = qEnvironmentVariable("VESKVPN_PKEXEC");
    if (!pkexec.isEmpty()) {
        options.pkexec = pkexec;
        // Otherwise root would skip the program named in the variable.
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
    // pkexec takes the program to run as its first argument, ahead of that program's own.
    if (!direct)
        arguments.prepend(m_options.executable);

    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!co_await qCoro(process.get()).waitForStarted()) {
        hostLog(QStringLiteral("Elevation: cannot start ") + program);
        co_return ElevationOutcome::Failed;
    }
    // The lambdas hold this plain pointer; it stays valid because ownership moves to letGo only
    // once the waits are over.
    QProcess *p = process.get();
    const auto ended = [p] { return p->state() == QProcess::NotRunning; };

    // 1. The user decides; the elevated copy says when it has started.
    co_await waitUntil(p, m_options.consentTimeout, [p, ended] { return ended() || p->bytesAvailable() > 0; });
    // The announced byte is not read, so it still counts here. A process that ended without
    // output, such as a refused pkexec, goes on to the exit codes below.
    if (!ended() && p->bytesAvailable() == 0) {
        hostLog(QStringLiteral("Elevation: no decision within %1 s; dismissing the prompt")
                    .arg(m_options.consentTimeout.count() / 1000));
        process->terminate();
        letGo(std::move(process));
        co_return ElevationOutcome::Unknown;
    }

    // 2. The work, bounded from its start.
    if (!co_await waitUntil(p, m_options.timeout, ended)) {
        hostLog(QStringLiteral("Elevation: no answer within %1 s of its start").arg(m_options.timeout.count() / 1000));
        letGo(std::move(process));
        co_return ElevationOutcome::Unknown;
    }
    if (process->exitStatus() != QProcess::NormalExit)
        co_return ElevationOutcome::Unknown;
    switch (process->exitCode()) {
    case 0:
        co_return ElevationOutcome::Success;
    case 1: // the elevated copy's own failure
    case 127: // pkexec: not authorised, no agent
        co_return ElevationOutcome::Failed;
    // Only pkexec gives 126 the meaning of a dismissed dialog; from a direct run it is a plain
    // failure.
    case 126:
        co_return direct ? ElevationOutcome::Failed : ElevationOutcome::Cancelled;
    default:
        co_return ElevationOutcome::Unknown;
    }
}

} // namespace vesk::host
