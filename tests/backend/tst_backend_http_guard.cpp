#include "support/backend_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vesk::test;

// The backend's HTTP layer against clients that never play fair: raw TCP
// connections from chosen loopback addresses (all of 127.0.0.0/8 is local),
// written and read byte by byte with poll(), against the real process.
namespace {

// A TCP client bound to one loopback source address.
class RawClient
{
public:
    RawClient(const QUrl &server, const char *source)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local {};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<quint16>(server.port()));
        ::inet_pton(AF_INET, server.host().toLatin1().constData(), &remote.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0)
            throw std::runtime_error(std::string("cannot connect from ") + source);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { ::close(m_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    int fd() const { return m_fd; }

    bool send(QByteArrayView bytes, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!bytes.isEmpty()) {
            pollfd p {m_fd, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0)
                return false;
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes = bytes.sliced(n);
        }
        return true;
    }

    // What arrives until the server closes, an error, or the time is up.
    QByteArray readUntilClosed(int timeoutMs, bool *closed = nullptr)
    {
        QByteArray received;
        QDeadlineTimer deadline(timeoutMs);
        bool ended = false;
        while (!ended && !deadline.hasExpired())
            ended = readSome(received, static_cast<int>(deadline.remainingTime()));
        if (closed)
            *closed = ended;
        return received;
    }

    // One whole answer (head and Content-Length body), or what came before
    // the server closed or the time was up.
    QByteArray readResponse(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const qsizetype headEnd = m_pending.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QByteArray head = m_pending.left(headEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                const qsizetype length
                    = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                if (m_pending.size() >= headEnd + 4 + length) {
                    const QByteArray response = m_pending.left(headEnd + 4 + length);
                    m_pending.remove(0, response.size());
                    return response;
                }
            }
            if (readSome(m_pending, static_cast<int>(deadline.remainingTime())))
                break;
        }
        return std::exchange(m_pending, {});
    }

    // Reads once (waiting up to `timeoutMs`); true when the connection ended.
    bool readSome(QByteArray &into, int timeoutMs)
    {
        pollfd p {m_fd, POLLIN, 0};
        if (::poll(&p, 1, std::max(timeoutMs, 0)) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, n);
            return false;
        }
        return n == 0 || (errno != EAGAIN && errno != EINTR);
    }

private:
    int m_fd = -1;
    QByteArray m_pending;
};

int statusOf(const QByteArray &response)
{
    return response.startsWith("HTTP/1.1 ") ? response.mid(9, 3).toInt() : 0;
}

QJsonObject bodyOf(const QByteArray &response)
{
    return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toLongLong();
    return -1;
}

const QByteArray kGetPlans = "GET /api/plans HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kHalfHead = "GET /api/plans HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";

} // namespace

class TestBackendHttpGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bodyLimit_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<int>("status");
        const QByteArray post
            = "POST /api/favourites HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        // Refused on its head alone, while the client goes on streaming.
        QTest::newRow("declared 4 GB") << post + "Content-Length: 4000000000\r\n\r\n" << false << qint64(0) << 413;
        // No length to go by: cut off once past the limit.
        QTest::newRow("chunked without end") << post + "Transfer-Encoding: chunked\r\n\r\n" << true << qint64(0) << 413;
        // At the limit: read, parsed and routed as usual (to a path nobody
        // serves, whose answer depends on nothing else).
        const QByteArray elsewhere
            = "POST /api/no-such-endpoint HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        QTest::newRow("declared, at the limit") << elsewhere + "Content-Length: 65536\r\n\r\n"
                                                << false << qint64(64 * 1024) << 404;
        QTest::newRow("chunked, at the limit") << elsewhere + "Transfer-Encoding: chunked\r\n\r\n"
                                               << true << qint64(64 * 1024) << 404;
    }

    // The body limit holds before the body is in memory: an oversized body is
    // answered 413 with a message and the connection is closed, while the
    // backend's resident memory stays within a few MiB of where it was.
    void bodyLimit()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, chunked);
        QFETCH(qint64, bodyBytes); // of an accepted body
        QFETCH(int, status);
        BackendProcess backend;
        const QUrl url(backend.baseUrl());
        {
            RawClient warmUp(url, "127.0.0.1");
            QVERIFY(warmUp.send(kGetPlans));
            QCOMPARE(statusOf(warmUp.readResponse()), 200);
        }
        const qint64 before = residentKiB(backend.processId());
        QVERIFY(before > 0);

        RawClient client(url, "127.0.0.2");
        QVERIFY(client.send(head));
        if (status != 413) {
            // A JSON object padded with spaces to exactly the limit.
            QByteArray body = R"({"device_id":"at-the-limit","server_id":3})";
            body.append(QByteArray(bodyBytes - body.size(), ' '));
            QVERIFY(
                client.send(chunked ? QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n" : body));
            QCOMPARE(statusOf(client.readResponse()), status);
            return;
        }

        // Stream as fast as loopback takes it, reading whatever comes back.
        const QByteArray block(16 * 1024, 'a');
        const QByteArray piece = chunked ? QByteArray::number(block.size(), 16) + "\r\n" + block + "\r\n" : block;
        const qint64 budget = 64 * 1024 * 1024;
        qint64 sent = 0;
        qint64 sampledAt = 0;
        qint64 sentWhenAnswered = -1;
        qint64 peak = before;
        QByteArray received;
        bool closed = false;
        QDeadlineTimer deadline(20000);
        while (!closed && sent < budget && !deadline.hasExpired()) {
            pollfd p {client.fd(), POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                closed = client.readSome(received, 0);
                if (sentWhenAnswered < 0 && received.contains("\r\n\r\n"))
                    sentWhenAnswered = sent;
            }
            if (!closed && (p.revents & POLLOUT)) {
                const ssize_t n = ::send(client.fd(), piece.constData(), piece.size(), MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN)
                    closed = true;
                sent += std::max<ssize_t>(n, 0);
            }
            if (sent - sampledAt >= 256 * 1024) {
                sampledAt = sent;
                peak = std::max(peak, residentKiB(backend.processId()));
            }
        }
        if (!closed)
            received += client.readUntilClosed(10000, &closed);
        peak = std::max(peak, residentKiB(backend.processId()));

        QCOMPARE(statusOf(received), 413);
        QVERIFY(bodyOf(received).value(QStringLiteral("message")).isString());
        QVERIFY2(closed, "the connection stays open after the refusal");
        QVERIFY2(sent < budget, qPrintable(QStringLiteral("%1 bytes taken without a cut-off").arg(sent)));
        // The answer came while the client was still sending (socket buffers
        // on both sides hold a few MiB).
        QVERIFY2(sentWhenAnswered >= 0 && sentWhenAnswered < 16 * 1024 * 1024,
            qPrintable(QStringLiteral("answered after %1 bytes").arg(sentWhenAnswered)));
        QVERIFY2(peak - before < 4 * 1024,
            qPrintable(QStringLiteral("resident memory grew from %1 to %2 KiB").arg(before).arg(peak)));
        QVERIFY(backend.isRunning());
    }

    void slowClientsAreCutOff_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status"); // 0: closed without an answer
        QTest::newRow("head never finished") << kHalfHead << 408;
        QTest::newRow("body never finished")
            << QByteArray("POST /api/favourites HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{") << 408;
        QTest::newRow("nothing sent") << QByteArray() << 0;
        QTest::newRow("idle after an answer") << kGetPlans << 200;
    }

    // A request must arrive within --request-timeout, and a kept-alive
    // connection may wait --idle-timeout for the next one; then it closes.
    void slowClientsAreCutOff()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        BackendProcess backend({QStringLiteral("--request-timeout"), QStringLiteral("1"),
            QStringLiteral("--idle-timeout"), QStringLiteral("2")});
        RawClient client(QUrl(backend.baseUrl()), "127.0.0.1");
        QElapsedTimer clock;
        clock.start();
        QVERIFY(client.send(sent));
        bool closed = false;
        const QByteArray received = client.readUntilClosed(15000, &closed);
        QVERIFY2(closed, "still open after 15 s");
        QCOMPARE(statusOf(received), status);
        if (status == 408)
            QVERIFY(bodyOf(received).value(QStringLiteral("message")).isString());
        // Not before its time (timers here are whole seconds; allow slack).
        QVERIFY2(clock.elapsed() >= (status == 200 ? 1500 : 800), qPrintable(QString::number(clock.elapsed())));
    }

    // Connections held open from one address, up to and over its cap, leave
    // room for other addresses; once the total cap is reached new connections
    // are turned away (503) while an open kept-alive one goes on working, and
    // when the held ones time out the backend serves new ones again.
    void connectionCapsLeaveRoomForOthers()
    {
        BackendProcess backend({QStringLiteral("--max-connections"), QStringLiteral("12"),
            QStringLiteral("--max-connections-per-address"), QStringLiteral("6"), QStringLiteral("--request-timeout"),
            QStringLiteral("3"), QStringLiteral("--idle-timeout"), QStringLiteral("30")});
        const QUrl url(backend.baseUrl());
        const auto answered = [&](const char *source) {
            RawClient client(url, source);
            if (!client.send(kGetPlans))
                return 0;
            return statusOf(client.readResponse());
        };
        const auto refused = [&](const char *source) {
            RawClient client(url, source);
            client.send(kGetPlans); // may already fail: the backend closes at once
            const QByteArray received = client.readUntilClosed(5000);
            return received.isEmpty() || statusOf(received) == 503;
        };

        // An honest client with a kept-alive connection, from its own address.
        RawClient honest(url, "127.0.0.9");
        QVERIFY(honest.send(kGetPlans));
        QCOMPARE(statusOf(honest.readResponse()), 200);

        // One address takes all it may (half-sent heads), and then some.
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 10; ++i) {
            held.push_back(std::make_unique<RawClient>(url, "127.0.0.2"));
            held.back()->send(kHalfHead);
        }
        QVERIFY(refused("127.0.0.2"));
        QCOMPARE(answered("127.0.0.3"), 200);

        QTest::qWait(200); // the backend has seen the finished ones go
        // A second address brings the total (with the honest one) to the cap.
        for (int i = 0; i < 5; ++i) {
            held.push_back(std::make_unique<RawClient>(url, "127.0.0.4"));
            QVERIFY(held.back()->send(kHalfHead));
        }
        QTest::qWait(200);
        QVERIFY(refused("127.0.0.5"));
        QVERIFY(honest.send(kGetPlans));
        QCOMPARE(statusOf(honest.readResponse()), 200);

        // The half-sent ones are cut off with 408; then there is room again.
        int timedOut = 0;
        for (const auto &client : held) {
            bool closed = false;
            const QByteArray received = client->readUntilClosed(10000, &closed);
            timedOut += closed && statusOf(received) == 408;
        }
        QCOMPARE(timedOut, 11); // 6 from the first address, 5 from the second
        // Their clients keep them open: the backend lets go after a short
        // linger for the answer to get through.
        int status = 0;
        for (QDeadlineTimer deadline(8000); status != 200 && !deadline.hasExpired(); QTest::qWait(250))
            status = answered("127.0.0.5");
        QCOMPARE(status, 200);
        QCOMPARE(answered("127.0.0.2"), 200);
        QVERIFY(backend.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestBackendHttpGuard)
#include "tst_backend_http_guard.moc"
