#include "single_instance_guard.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr auto kLockName = "instance.lock";
// The kernel's code for a listening socket in the "st" column.
constexpr QByteArrayView kListening = "0A";
// local_address is the second column, uid the eighth (the header names two
// columns, "tx_queue rx_queue", that each line gives as one).
constexpr qsizetype kLocalColumn = 1;
constexpr qsizetype kStateColumn = 3;
constexpr qsizetype kUidColumn = 7;

// An address word as the kernel prints it: the network-order bytes read as
// a number of this machine.
quint32 printedWord(quint32 hostOrder)
{
    return htonl(hostOrder);
}

bool parseWords(QByteArrayView hex, QList<quint32> &words)
{
    if (hex.size() % 8 != 0)
        return false;
    for (qsizetype at = 0; at < hex.size(); at += 8) {
        bool ok = false;
        words.append(hex.sliced(at, 8).toUInt(&ok, 16));
        if (!ok)
            return false;
    }
    return true;
}

// 127.0.0.1 or 0.0.0.0; in IPv6 also ::, ::ffff:127.0.0.1 and ::ffff:0.0.0.0.
bool takesLoopback(const QList<quint32> &words, bool ipv6)
{
    const quint32 loopback = printedWord(INADDR_LOOPBACK);
    if (!ipv6)
        return words.size() == 1 && (words[0] == loopback || words[0] == 0);
    if (words.size() != 4 || words[0] != 0 || words[1] != 0)
        return false;
    if (words[2] == 0)
        return words[3] == 0;
    return words[2] == printedWord(0xffff) && (words[3] == loopback || words[3] == 0);
}

QList<uid_t> holdersOf(quint16 port)
{
    QList<uid_t> holders;
    for (const auto &[path, ipv6] : {std::pair {"/proc/net/tcp", false}, std::pair {"/proc/net/tcp6", true}}) {
        QFile table(QString::fromLatin1(path));
        if (table.open(QIODevice::ReadOnly))
            holders += SingleInstanceGuard::listenersOf(table.readAll(), port, ipv6);
    }
    return holders;
}

} // namespace

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_lock >= 0)
        ::close(m_lock);
}

QList<uid_t> SingleInstanceGuard::listenersOf(const QByteArray &table, quint16 port, bool ipv6)
{
    QList<uid_t> owners;
    const QByteArray portText = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> columns = lines[i].simplified().split(' ');
        if (columns.size() <= kUidColumn || columns[kStateColumn] != kListening)
            continue;
        const QList<QByteArray> local = columns[kLocalColumn].split(':');
        QList<quint32> words;
        if (local.size() != 2 || local[1].toUpper() != portText || !parseWords(local[0], words)
            || !takesLoopback(words, ipv6))
            continue;
        bool ok = false;
        const uint uid = columns[kUidColumn].toUInt(&ok);
        if (ok && !owners.contains(uid))
            owners.append(uid);
    }
    return owners;
}

int SingleInstanceGuard::takeUserLock(const QString &folder)
{
    const int directory
        = channel::openPrivateFolder(folder, channel::PrivateFolderUse::CreateAndTighten, &m_lockProblem);
    if (directory < 0)
        return -1;
    const int fd = ::openat(directory, kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(directory);
    if (fd < 0) {
        m_lockProblem = QString::fromLocal8Bit(std::strerror(openError));
        return -1;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        m_lockProblem = QStringLiteral("%1 is not a file of ours").arg(QString::fromLatin1(kLockName));
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return 0;
        m_lockProblem = QString::fromLocal8Bit(std::strerror(error));
        return -1;
    }
    m_lock = fd;
    return 1;
}

SingleInstanceGuard::Outcome SingleInstanceGuard::acquire(quint16 port, const QString &lockFolder)
{
    if (takeUserLock(lockFolder) == 0) {
        m_error = QStringLiteral("this user's lock %1/%2 is held").arg(lockFolder, QString::fromLatin1(kLockName));
        return Outcome::AnotherCopyRuns;
    }

    // Linux refuses a second listener on the same address and port even with
    // the SO_REUSEADDR that QTcpServer sets, so the bind is exclusive.
    m_server.setMaxPendingConnections(1);
    const auto listen = [this, port] {
        if (!m_server.listen(QHostAddress(QHostAddress::LocalHost), port))
            return false;
        m_server.pauseAccepting();
        return true;
    };
    if (listen())
        return Outcome::Held;
    m_error = QStringLiteral("127.0.0.1:%1 is taken: %2").arg(port).arg(m_server.errorString());
    // The kernel tells whose listener it is; a holder that is not listed
    // may have just gone.
    m_holders = holdersOf(port);
    if (m_holders.isEmpty() && listen())
        return Outcome::Held;
    // A program of this user's counts as a copy, as it always did; one of
    // another user's cannot be told from a squatter.
    if (m_holders.contains(::geteuid()))
        return Outcome::AnotherCopyRuns;
    return Outcome::HeldWithoutPort;
}

} // namespace vesk
