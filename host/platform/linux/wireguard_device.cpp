/*
 * Creates, configures, measures and removes one WireGuard network device, made either by the
 * kernel or by a wireguard-go child process. create() settles the kind, and whether m_userspace is
 * set then steers configure(), stats(), isAlive() and destroy(). A kernel device is driven through
 * the `ip` and `wg` commands, a userspace one through text requests on its UAPI socket. Both
 * stats() paths end in strict parsers that give either complete totals or nothing. The destructor
 * only ends the child process, so a kernel device stays until destroy() or removeLeftover()
 * deletes it.
 */
#include "wireguard_device.h"

#include "command.h"
#include "host_log.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesk::host {

namespace {

// UAPI takes keys as hex, so a 32-byte key becomes 64 characters.
QByteArray hexKey(const QByteArray &key)
{
    return key.toHex();
}

// Unreachable means that no byte of a reply came, which is worth another try; Refused is final,
// since the device did answer.
enum class UapiAnswer { Accepted, Refused, Unreachable };

// Far more than any reply for our few peers; a device that says more is
// not listened to any further.
constexpr qsizetype kMaxUapiReply = 1 << 20;

// One request over the device's UAPI socket and its whole reply (up to the
// blank line that ends it); empty when the socket is not served. A reply
// that takes longer than `timeoutMs` is cut off there.
QByteArray uapiExchange(const QString &socketPath, const QByteArray &request, int timeoutMs = 0)
{
    // Every failure before the reply (no socket, path too long, no connection, write error) looks
    // the same to the caller: an empty result.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // With 0 no limit is set and the calls may block. Otherwise 1500 ms becomes 1 s and 500000 µs,
    // and the limit holds for each single read or write.
    if (timeoutMs > 0) {
        const timeval limit {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // A path as long as sun_path itself is turned away too: the zeroed structure must keep at
    // least one zero byte after the path to end it.
    if (path.size() >= qsizetype(sizeof address.sun_path)) {
        ::close(fd);
        return {};
    }
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    bool ok = true;
    // A stream socket may take only part of the request, so the loop goes on from what was sent.
    // An error or a write of nothing clears `ok`, which skips the reading as well.
    for (qsizetype sent = 0; ok && sent < request.size();) {
        const ssize_t n = ::write(fd, request.constData() + sent, static_cast<size_t>(request.size() - sent));
        ok = n > 0;
        sent += n > 0 ? n : 0;
    }
    QByteArray reply;
    char buffer[4096];
    // The whole buffer is searched each time, so a blank line split between two reads is still
    // found. The size is checked before a read, so a reply can pass the cap by less than one
    // buffer.
    while (ok && !reply.contains("\n\n") && reply.size() < kMaxUapiReply) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, n);
    }
    ::close(fd);
    return reply;
}

UapiAnswer uapiSet(const QString &socketPath, const QByteArray &request)
{
    const QByteArray reply = uapiExchange(socketPath, request);
    if (reply.isEmpty())
        return UapiAnswer::Unreachable; // not serving yet, or went away
    // Success is recognised only at the very start of the reply; any other text, even an
    // incomplete answer, counts as refused.
    return reply.startsWith("errno=0\n") ? UapiAnswer::Accepted : UapiAnswer::Refused;
}

// Accepts a whole decimal number from 0 up to the qint64 maximum. Empty text, trailing characters,
// negative and overflowing values give none, so a caller can tell a bad field from a real 0.
std::optional<qint64> counter(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

// wireguard-go creates its socket a moment before it serves it: retry for a
// short while, but never a request the device refused.
bool uapiSetWhenReady(const QString &socketPath, const QByteArray &request)
{
    const QDeadlineTimer deadline(3000);
    for (;;) {
        const UapiAnswer answer = uapiSet(socketPath, request);
        if (answer != UapiAnswer::Unreachable)
            return answer == UapiAnswer::Accepted;
        // Checked after the attempt, so at least one request is made however late it is.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

} // namespace

// Covers a device dropped without destroy(), such as when create() gives up on a child it has
// started. After destroy() the pointer is null and nothing is left to do here.
WireGuardDevice::~WireGuardDevice()
{
    if (m_userspace && m_userspace->state() != QProcess::NotRunning) {
        m_userspace->terminate();
        m_userspace->waitForFinished(2000);
    }
}

std::unique_ptr<WireGuardDevice> WireGuardDevice::create(const TunnelPaths &paths)
{
    std::unique_ptr<WireGuardDevice> device(new WireGuardDevice(paths));
    // When this succeeds m_userspace stays null, which marks the device as a kernel one for every
    // later call.
    if (runCommand(QStringLiteral("ip"),
            {QStringLiteral("link"), QStringLiteral("add"), paths.interfaceName, QStringLiteral("type"),
                QStringLiteral("wireguard")})
            .ok())
        return device;

    // No kernel WireGuard: wireguard-go in the foreground, as our child, so
    // that it ends with the service whatever way the service ends.
    device->m_userspace = std::make_unique<QProcess>();
    device->m_userspace->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    device->m_userspace->setStandardOutputFile(QProcess::nullDevice());
    // Runs in the child between fork and exec. The parent-death signal survives the exec, so the
    // kernel ends wireguard-go even when the service is killed and no destructor runs.
    device->m_userspace->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Without -f wireguard-go would put itself in the background, and the process watched here
    // would not be the one that serves the device.
    device->m_userspace->start(QStringLiteral("wireguard-go"), {QStringLiteral("-f"), paths.interfaceName});
    if (!device->m_userspace->waitForStarted(5000)) {
        hostLog(QStringLiteral("RunTunnelService: neither kernel WireGuard nor wireguard-go is available"));
        return nullptr;
    }
    const QDeadlineTimer deadline(5000);
    // Both are needed: configure() talks to the socket, while addresses and routes need the
    // interface. Returning null below destroys `device`, whose destructor stops the child.
    while (!QFile::exists(paths.uapiSocket()) || ::if_nametoindex(paths.interfaceName.toLatin1().constData()) == 0) {
        if (deadline.hasExpired() || device->m_userspace->state() == QProcess::NotRunning) {
            hostLog(QStringLiteral("RunTunnelService: wireguard-go did not create the device"));
            return nullptr;
        }
        QThread::msleep(2);
    }
    return device;
}

void WireGuardDevice::removeLeftover(const TunnelPaths &paths)
{
    if (::if_nametoindex(paths.interfaceName.toLatin1().constData()) != 0)
        runCommand(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), paths.interfaceName});
    // A socket file outlives the process that made it. Left in place, it would satisfy half of the
    // wait in create() before the new wireguard-go had made its own.
    QFile::remove(paths.uapiSocket());
}

bool WireGuardDevice::isUp(const QString &interfaceName)
{
    const QByteArray name = interfaceName.toLatin1();
    ifreq request {};
    // Linux keeps names in 16 bytes including the final zero, so at most 15 characters fit; the
    // zeroed request supplies that zero.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof request.ifr_name))
        return false;
    std::memcpy(request.ifr_name, name.constData(), static_cast<size_t>(name.size()));
    // The socket carries no traffic; it only gives the ioctl a descriptor to work on.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The ioctl fails when no interface has this name, so a missing device reads as not up.
    const bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
    ::close(fd);
    return up;
}

// Builds key=value lines in which order carries meaning: whatever follows a public_key belongs to
// that peer until the next one. `endpoints` is matched to the peers by index, so it must keep
// their order.
QByteArray WireGuardDevice::uapiRequest(
    const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark)
{
    // Device keys first, then each peer from its public_key on.
    QByteArray request = "set=1\nprivate_key=" + hexKey(config.privateKey) + '\n';
    if (config.listenPort)
        request += "listen_port=" + QByteArray::number(*config.listenPort) + '\n';
    // Written even when unused, since a mark of 0 switches off one set before.
    request += "fwmark=" + QByteArray::number(useFwMark ? Firewall::kFwMark : 0) + '\n';
    // Replacing rather than adding makes the request repeatable: sending it again after a lost
    // answer leaves the same peers.
    request += "replace_peers=true\n";
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const WireGuardPeer &peer = config.peers.at(i);
        request += "public_key=" + hexKey(peer.publicKey) + '\n';
        if (peer.presharedKey)
            request += "preshared_key=" + hexKey(*peer.presharedKey) + '\n';
        // A peer without an endpoint has a null address in its slot, which keeps the indexes
        // aligned; the line is left out and the peer has to make contact first.
        if (i < endpoints.size() && !endpoints.at(i).address.isNull())
            request += "endpoint=" + endpoints.at(i).toString().toLatin1() + '\n';
        if (peer.persistentKeepalive)
            request += "persistent_keepalive_interval=" + QByteArray::number(*peer.persistentKeepalive) + '\n';
        request += "replace_allowed_ips=true\n";
        for (const IpPrefix &prefix : peer.allowedIps)
            request += "allowed_ip=" + prefix.masked().toString().toLatin1() + '\n';
    }
    // Together with the newline of the last entry this makes the blank line that ends the request;
    // the device goes on reading until it sees it.
    return request + '\n';
}

bool WireGuardDevice::configure(const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark)
{
    return m_userspace ? configureUserspace(config, endpoints, useFwMark)
                       : configureKernel(config, endpoints, useFwMark);
}

bool WireGuardDevice::configureUserspace(
    const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark)
{
    return uapiSetWhenReady(m_paths.uapiSocket(), uapiRequest(config, endpoints, useFwMark));
}

// Writes the same settings in the format of `wg setconf`. The text goes in through standard input,
// so the private key appears neither among the command's arguments nor in a file.
bool WireGuardDevice::configureKernel(
    const WireGuardConfig &config, const QList<ResolvedEndpoint> &endpoints, bool useFwMark)
{
    QByteArray text = "[Interface]\nPrivateKey = " + encodeKey(config.privateKey) + '\n';
    if (config.listenPort)
        text += "ListenPort = " + QByteArray::number(*config.listenPort) + '\n';
    if (useFwMark)
        text += "FwMark = " + QByteArray::number(Firewall::kFwMark) + '\n';
    for (qsizetype i = 0; i < config.peers.size(); ++i) {
        const WireGuardPeer &peer = config.peers.at(i);
        text += "[Peer]\nPublicKey = " + encodeKey(peer.publicKey) + '\n';
        if (peer.presharedKey)
            text += "PresharedKey = " + encodeKey(*peer.presharedKey) + '\n';
        if (i < endpoints.size() && !endpoints.at(i).address.isNull())
            text += "Endpoint = " + endpoints.at(i).toString().toLatin1() + '\n';
        if (peer.persistentKeepalive)
            text += "PersistentKeepalive = " + QByteArray::number(*peer.persistentKeepalive) + '\n';
        QStringList allowed;
        for (const IpPrefix &prefix : peer.allowedIps)
            allowed << prefix.masked().toString();
        if (!allowed.isEmpty())
            text += "AllowedIPs = " + allowed.join(QStringLiteral(", ")).toLatin1() + '\n';
    }
    return runCommand(
        QStringLiteral("wg"), {QStringLiteral("setconf"), m_paths.interfaceName, QStringLiteral("/dev/stdin")}, text)
        .ok();
}

std::optional<TunnelStats> WireGuardDevice::stats() const
{
    if (m_userspace) {
        // Bounded: the service's loop waits on this, and stops on a signal.
        return parseUapiStats(uapiExchange(m_paths.uapiSocket(), "get=1\n\n", 1000));
    }
    const CommandResult dump = runCommand(
        QStringLiteral("wg"), {QStringLiteral("show"), m_paths.interfaceName, QStringLiteral("dump")}, {}, 2000);
    return dump.ok() ? parseDumpStats(dump.output) : std::nullopt;
}

std::optional<TunnelStats> WireGuardDevice::parseUapiStats(const QByteArray &reply)
{
    // A reply cut off by the timeout or the size cap lacks this ending. Rejecting it keeps totals
    // that cover only some of the peers from being published.
    if (!reply.endsWith("\nerrno=0\n\n"))
        return std::nullopt;
    TunnelStats stats;
    for (const QByteArray &line : reply.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals);
        const bool summed = key == "rx_bytes" || key == "tx_bytes";
        if (!summed && key != "last_handshake_time_sec")
            continue; // keys among them: never kept
        const auto value = counter(line.mid(equals + 1));
        if (!value)
            return std::nullopt;
        // Two peers with rx_bytes of 100 and 50 give 150, while the handshake is the later of the
        // two, not a sum; peers that never had one report 0 and change nothing.
        if (key == "rx_bytes")
            stats.rxBytes += *value;
        else if (key == "tx_bytes")
            stats.txBytes += *value;
        else
            stats.lastHandshake = std::max(stats.lastHandshake, *value);
    }
    return stats;
}

std::optional<TunnelStats> WireGuardDevice::parseDumpStats(const QByteArray &dump)
{
    // The device's line, then per peer: public key, preshared key, endpoint,
    // allowed IPs, latest handshake, received, sent, keepalive.
    const QList<QByteArray> lines = dump.trimmed().split('\n');
    // The device's own line has four fields: private key, public key, listen port and mark.
    // Without peers it stands alone and the totals stay 0. The trim above matters, as a final
    // newline would otherwise add an empty line that fails the field count below.
    if (lines.isEmpty() || lines.first().split('\t').size() != 4)
        return std::nullopt;
    TunnelStats stats;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split('\t');
        if (fields.size() != 8)
            return std::nullopt;
        const auto handshake = counter(fields.at(4)), rx = counter(fields.at(5)), tx = counter(fields.at(6));
        if (!handshake || !rx || !tx)
            return std::nullopt;
        stats.rxBytes += *rx;
        stats.txBytes += *tx;
        stats.lastHandshake = std::max(stats.lastHandshake, *handshake);
    }
    return stats;
}

// The lookup by name serves both kinds: it notices a kernel device deleted from outside, and a
// userspace one whose interface vanished with its process.
bool WireGuardDevice::isAlive() const
{
    if (m_userspace && m_userspace->state() == QProcess::NotRunning)
        return false;
    return ::if_nametoindex(m_paths.interfaceName.toLatin1().constData()) != 0;
}

// Also works when the device is already gone, because the result of `ip` is not looked at. Call it
// last: with m_userspace reset, a former userspace device would be treated as a kernel one.
void WireGuardDevice::destroy()
{
    runCommand(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_paths.interfaceName});
    if (m_userspace) {
        // Deleting the device ends wireguard-go; make sure.
        if (!m_userspace->waitForFinished(2000)) {
            m_userspace->terminate();
            m_userspace->waitForFinished(2000);
        }
        m_userspace.reset();
    }
    QFile::remove(m_paths.uapiSocket());
}

} // namespace vesk::host
