/*
 * Runs one program to its end, feeding it optional input and collecting its merged output.
 */
#include "command.h"

#include <QProcess>

namespace vesk::host {

CommandResult runCommand(const QString &program, const QStringList &arguments, const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return {};
    if (!input.isEmpty())
        process.write(input);
    // Signals end of input; a program that reads until EOF would otherwise wait until the
    // time-out.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {-1, process.readAll()};
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return {-1, process.readAll()};
    return {process.exitCode(), process.readAll()};
}

} // namespace vesk::host
