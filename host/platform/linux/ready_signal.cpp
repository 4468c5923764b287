/*
 * Reports readiness to systemd by a datagram and to the installer by a pipe, each found through
 * its own environment variable. Either half returns quietly when its variable is unset or
 * unusable, so neither depends on the other.
 */
#include "ready_signal.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesk::host {

namespace {

void notifySystemd()
{
    QByteArray socketPath = qgetenv("NOTIFY_SOCKET");
    if (socketPath.isEmpty())
        return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= qsizetype(sizeof address.sun_path))
        return;
    std::memcpy(address.sun_path, socketPath.constData(), static_cast<size_t>(socketPath.size()));
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0'; // abstract namespace
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // Counts no closing null, since in an abstract name it would become part of the name: "@abc"
    // gives the offset plus 4.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketPath.size());
    ::sendto(fd, "READY=1", 7, 0, reinterpret_cast<sockaddr *>(&address), length);
    ::close(fd);
}

void notifyInstaller()
{
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("VESKVPN_READY_FD", &ok);
    // Descriptors 0 to 2 are the standard streams.
    if (!ok || fd < 3)
        return;
    [[maybe_unused]] const ssize_t written = ::write(fd, "READY=1\n", 8);
    ::close(fd);
    qunsetenv("VESKVPN_READY_FD");
}

} // namespace

void notifyReady()
{
    notifySystemd();
    notifyInstaller();
}

} // namespace vesk::host
