#include "link_handoff.h"

#include "core/services/deep_link_service.h"
#include "private_folder.h"

#include <QCoro/QCoroLocalSocket>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

const qsizetype LinkHandoff::kMaxLineBytes = DeepLinkService::kMaxLinkLength + 1;

namespace {

const QByteArray kAccepted = "ok\n";
const QByteArray kRefused = "no\n";

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The peer of a connection must be the user the client runs as (root may
// connect anywhere anyway). The folder already keeps others out; this holds
// even if the folder's mode was changed behind our back.
bool peerIsThisUser(QLocalSocket *socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::geteuid();
}

QString socketProblem(const QString &socketPath)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(socketPath).constData(), &info) != 0)
        return systemError(errno);
    if (!S_ISSOCK(info.st_mode))
        return QStringLiteral("not a socket");
    if (info.st_uid != ::geteuid())
        return QStringLiteral("the socket belongs to another user");
    return {};
}

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

} // namespace

LinkHandoff::LinkHandoff(QString socketPath, LinkHandoffLimits limits, QObject *parent)
    : QObject(parent), m_socketPath(std::move(socketPath)), m_limits(limits)
{
    connect(&m_server, &QLocalServer::newConnection, this, &LinkHandoff::acceptConnections);
}

LinkHandoff::~LinkHandoff()
{
    m_server.close();
    // While this object is whole: their ends count down m_open.
    qDeleteAll(m_server.findChildren<QLocalSocket *>());
}

QString LinkHandoff::defaultSocketPath()
{
    const QString folder = channel::runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + QStringLiteral("/links.sock");
}

bool LinkHandoff::listen()
{
    if (m_socketPath.isEmpty()) {
        m_error = QStringLiteral("no runtime folder");
        return false;
    }
    const QString folderProblem = channel::privateFolderProblem(
        QFileInfo(m_socketPath).absolutePath(), channel::PrivateFolderUse::CreateAndTighten);
    if (!folderProblem.isEmpty()) {
        m_error = folderProblem;
        return false;
    }
    // Whoever holds this user's single-instance lock owns the socket: one
    // left in the folder is from a copy that ended without cleaning up.
    QLocalServer::removeServer(m_socketPath);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.setMaxPendingConnections(m_limits.maxConnections);
    if (!m_server.listen(m_socketPath)) {
        m_error = m_server.errorString();
        return false;
    }
    if (::chmod(QFile::encodeName(m_socketPath).constData(), 0600) != 0) {
        m_error = systemError(errno);
        m_server.close();
        return false;
    }
    return true;
}

void LinkHandoff::acceptConnections()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        if (m_open >= m_limits.maxConnections || !peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Bounds the memory a sender can make us hold; a full buffer with no
        // line feed in it is a line too long.
        socket->setReadBufferSize(kMaxLineBytes);
        QTimer::singleShot(m_limits.perConnection, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] { serve(socket); });
        if (socket->bytesAvailable() > 0)
            serve(socket);
    }
}

void LinkHandoff::serve(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() >= kMaxLineBytes) {
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaxLineBytes + 1);
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    line.chop(1);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString link = decoder.decode(line);
    const bool accepted = !decoder.hasError() && DeepLinkService::looksLikeLink(link);
    socket->write(accepted ? kAccepted : kRefused);
    socket->disconnectFromServer();
    if (accepted)
        Q_EMIT linkReceived(link);
}

QCoro::Task<QString> LinkHandoff::send(QString socketPath, QString link, std::chrono::milliseconds timeout)
{
    const QByteArray line = link.toUtf8() + '\n';
    if (!DeepLinkService::looksLikeLink(link) || line.size() > kMaxLineBytes)
        co_return QStringLiteral("not a link");
    // The link carries an access token: it goes only to a socket of this
    // user's, in a folder nobody else can write to.
    const QString folderProblem
        = channel::privateFolderProblem(QFileInfo(socketPath).absolutePath(), channel::PrivateFolderUse::Check);
    if (!folderProblem.isEmpty())
        co_return folderProblem;
    const QString problem = socketProblem(socketPath);
    if (!problem.isEmpty())
        co_return problem;

    const QDeadlineTimer deadline(timeout);
    QLocalSocket socket;
    socket.setServerName(socketPath);
    if (!co_await qCoro(socket).connectToServer(QIODevice::ReadWrite, remaining(deadline)))
        co_return socket.errorString();
    socket.write(line);
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < kAccepted.size()) {
        if (deadline.hasExpired())
            co_return QStringLiteral("no answer in time");
        if (!co_await qCoro(socket).waitForReadyRead(remaining(deadline)))
            co_return QStringLiteral("no answer in time");
        answer += socket.read(kAccepted.size() - answer.size());
    }
    if (answer != kAccepted)
        co_return QStringLiteral("the running copy refused the link");
    co_return QString();
}

} // namespace vesk
