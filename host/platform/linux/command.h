#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk::host {

struct CommandResult
{
    int exitCode = -1; // -1: did not start, crashed or timed out
    QByteArray output; // standard output and error together
    bool ok() const { return exitCode == 0; }
};

// Runs a program (never a shell) and waits for it, for the windowless roles,
// which have no event loop to keep alive.
CommandResult runCommand(
    const QString &program, const QStringList &arguments, const QByteArray &input = {}, int timeoutMs = 10000);

} // namespace vesk::host
