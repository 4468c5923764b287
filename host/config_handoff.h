#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::host {

// The file through which the desktop hands a configuration (with its private
// key) to the elevated installer: veskvpn.conf in this user's private runtime
// folder (channel::runtimeFolder()).
//
// The folder is made 0700 when missing and refused when it is a link, not
// ours or open to anyone else. The file is always a fresh one, created under
// a name nobody else chose (O_EXCL|O_NOFOLLOW, 0600) and renamed into place:
// whatever was there before (a link, a hard link to another file, a FIFO) is
// replaced, never written through, and nothing here can block.
bool writeConfigHandOff(const QString &directory, const QString &name, const QByteArray &bytes);

} // namespace vesk::host
