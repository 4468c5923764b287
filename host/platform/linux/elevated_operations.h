#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace vesk::host {

// The elevated installer: reads the configuration the desktop process wrote
// (as the user who asked, never following links), checks it, writes the
// canonical form to the root-only state folder and starts the service on it,
// replacing a running one. The allow list, when given, is read and checked
// the same way and written beside it; without one, none applies. Anything
// refused leaves a running tunnel as it was.
bool InstallAndStartTunnel(const QString &userConfigPath, const QString &userAllowPath = {});

// The elevated remover: stops and removes the service, removes what a run may
// have left (the kill switch included, however the run ended) and the
// canonical configuration.
bool StopAndRemoveTunnel();

// Reads a configuration with another user's rights (its groups, not ours):
// absolute path, no symbolic link, a regular file owned by that user, at most
// 64 KiB. The error says why without quoting the file.
std::optional<QByteArray> readFileAsUser(const QString &path, uid_t uid, QString *error);

// The user who asked for the elevated run (pkexec's PKEXEC_UID), or ourself.
uid_t invokingUser();

// Tells the desktop waiting on the other side of pkexec that the prompt is
// over and the work begins (its time limit runs from here): one line feed on
// standard output, and only into a pipe or socket, so a terminal sees nothing.
void announceElevatedStart();

} // namespace vesk::host
