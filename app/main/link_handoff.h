#pragma once

#include <QCoro/QCoroTask>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <chrono>

class QLocalSocket;

namespace vesk {

// How much one sender may take of the listening copy.
struct LinkHandoffLimits
{
    std::chrono::milliseconds perConnection {2000};
    int maxConnections = 4;
};

// Carries a deep link from a copy of the client that was started with one
// (a link clicked in the browser) to the copy that already runs. The running
// copy listens on a socket in the user's private runtime folder; the new
// copy sends the link as one line, waits for "ok" and leaves. The
// single-instance guard stays a plain lock: nothing travels over it.
//
// The listener trusts no sender: only the user's own processes may connect,
// each connection gets one bounded line within a bounded time, only so many
// connections are served at once, and what arrives must still have the shape
// of a link. DeepLinkService then applies the full recognition again.
class LinkHandoff : public QObject
{
    Q_OBJECT
public:
    // One link and its line feed; longer lines are cut off unanswered.
    static const qsizetype kMaxLineBytes;

    explicit LinkHandoff(QString socketPath, LinkHandoffLimits limits = {}, QObject *parent = nullptr);
    ~LinkHandoff() override;

    // links.sock in this user's private runtime folder
    // (channel::runtimeFolder()); empty when there is none.
    static QString defaultSocketPath();

    // Makes the socket's folder private (created 0700 when missing; refused
    // when it is a link or another user's) and listens on a 0600 socket.
    bool listen();
    QString errorString() const { return m_error; }
    QString socketPath() const { return m_socketPath; }

    // The new copy's side: an empty text once the running copy acknowledged
    // the link, otherwise why it was not delivered. Bounded by `timeout` as
    // a whole; refuses to talk to a socket that is not the user's own.
    static QCoro::Task<QString> send(
        QString socketPath, QString link, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

Q_SIGNALS:
    void linkReceived(const QString &link);

private:
    void acceptConnections();
    void serve(QLocalSocket *socket);

    QString m_socketPath;
    LinkHandoffLimits m_limits;
    QLocalServer m_server;
    QString m_error;
    int m_open = 0;
};

} // namespace vesk
