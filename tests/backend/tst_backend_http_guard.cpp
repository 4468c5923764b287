#include "support/backend_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vesk::test;

// The backend's HTTP layer against clients that never play fair: raw TCP
// connections from chosen loopback addresses (all of 127.0.0.0/8 is local;
// IPv6 ones are added to the loopback of a network namespace of the test's
// own), written and read byte by byte with poll(), against the real process.
namespace {

sockaddr_storage socketAddress(const QHostAddress &address, quint16 port, socklen_t *size)
{
    sockaddr_storage storage {};
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&v6->sin6_addr, bytes.c, sizeof bytes.c);
        *size = sizeof *v6;
    } else {
        auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        v4->sin_addr.s_addr = htonl(address.toIPv4Address());
        *size = sizeof *v4;
    }
    return storage;
}

// A TCP client bound to one loopback source address.
class RawClient
{
public:
    RawClient(const QUrl &server, const char *source)
    {
        const QHostAddress from(QString::fromLatin1(source));
        const QHostAddress to(server.host());
        socklen_t localSize = 0;
        socklen_t remoteSize = 0;
        sockaddr_storage local = socketAddress(from, 0, &localSize);
        sockaddr_storage remote = socketAddress(to, static_cast<quint16>(server.port()), &remoteSize);
        m_fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || from.isNull() || to.isNull() || from.protocol() != to.protocol()
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), localSize) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), remoteSize) != 0)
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

QByteArray headerOf(const QByteArray &response, const QByteArray &name)
{
    for (const QByteArray &line : response.left(response.indexOf("\r\n\r\n")).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The calling thread in a network namespace of its own while this lives, its
// loopback up: what the thread starts (the backend, `ip`) and the sockets it
// opens stay there. The kernel removes the namespace with the last of them,
// whatever way the test ends, so there is nothing to clean up by name.
class PrivateNetwork
{
public:
    PrivateNetwork()
    {
        m_home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (m_home < 0 || ::unshare(CLONE_NEWNET) != 0) {
            if (m_home >= 0)
                ::close(m_home);
            throw std::runtime_error("cannot make a network namespace");
        }
        try {
            ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
        } catch (...) {
            goHome();
            throw;
        }
    }
    ~PrivateNetwork() { goHome(); }
    PrivateNetwork(const PrivateNetwork &) = delete;
    PrivateNetwork &operator=(const PrivateNetwork &) = delete;

    // An address on the loopback, usable at once (no duplicate detection).
    void addAddress(const QString &address)
    {
        ip({QStringLiteral("-6"), QStringLiteral("address"), QStringLiteral("add"), address + QStringLiteral("/64"),
            QStringLiteral("dev"), QStringLiteral("lo"), QStringLiteral("nodad")});
    }

private:
    void goHome()
    {
        ::setns(m_home, CLONE_NEWNET);
        ::close(m_home);
    }

    static void ip(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("ip"), arguments);
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            throw std::runtime_error("ip " + arguments.join(u' ').toStdString()
                + " failed: " + process.readAllStandardError().toStdString());
    }

    int m_home = -1;
};

const QByteArray kGetPlans = "GET /api/plans HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kHalfHead = "GET /api/plans HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
// Routed to a path nobody serves: the answer depends on nothing else.
const QByteArray kPostElsewhere = "POST /api/no-such-endpoint HTTP/1.1\r\nHost: 127.0.0.1\r\n";
// Answered off the event loop (the password hash takes its time).
const QByteArray kLogin = [] {
    const QByteArray body = R"({"email":"nobody@example.com","password":"not the password"})";
    return "POST /api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}();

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

    // An IPv6 host has a whole /64 to pick source addresses from: the
    // per-source cap counts the /64, as the throttles do, so a few of its
    // addresses cannot take every connection. The addresses live on the
    // loopback of a network namespace made for the test.
    void connectionCapCountsAnIPv6Slash64()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: makes a network namespace with IPv6 addresses on its loopback");
        PrivateNetwork network;
        const QStringList crowd {QStringLiteral("fd00:5e5c:0:1::a1"), QStringLiteral("fd00:5e5c:0:1::a2"),
            QStringLiteral("fd00:5e5c:0:1::a3"), QStringLiteral("fd00:5e5c:0:1::a4"),
            QStringLiteral("fd00:5e5c:0:1::a5"), QStringLiteral("fd00:5e5c:0:1::a6"),
            QStringLiteral("fd00:5e5c:0:1:ffff::a7")};
        const QString neighbour = QStringLiteral("fd00:5e5c:0:2::b1"); // the next /64
        const QString server = QStringLiteral("fd00:5e5c:0:9::1");
        for (const QString &address : crowd + QStringList {neighbour, server})
            network.addAddress(address);
        BackendProcess backend({QStringLiteral("--listen"), server, QStringLiteral("--max-connections"),
            QStringLiteral("40"), QStringLiteral("--max-connections-per-address"), QStringLiteral("4"),
            QStringLiteral("--request-timeout"), QStringLiteral("30")});
        const QUrl url(backend.baseUrl());
        QCOMPARE(url.host(), server);

        // Two half-sent heads from each of two addresses of the /64: its four.
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 4; ++i) {
            held.push_back(std::make_unique<RawClient>(url, qPrintable(crowd.at(i % 2))));
            QVERIFY(held.back()->send(kHalfHead));
        }
        QTest::qWait(200); // the backend has counted them
        // Every other address of that /64 is turned away; the next /64 is not.
        for (const QString &address : crowd) {
            RawClient client(url, qPrintable(address));
            client.send(kGetPlans); // may already fail: the backend closes at once
            bool closed = false;
            const QByteArray received = client.readUntilClosed(5000, &closed);
            QVERIFY2(closed && (received.isEmpty() || statusOf(received) == 503),
                qPrintable(address + QStringLiteral(" was let in: ") + QString::fromLatin1(received.left(40))));
        }
        RawClient other(url, qPrintable(neighbour));
        QVERIFY(other.send(kGetPlans));
        QCOMPARE(statusOf(other.readResponse()), 200);

        // Once the /64's connections have gone, it is served again.
        held.clear();
        int status = 0;
        for (QDeadlineTimer deadline(8000); status != 200 && !deadline.hasExpired(); QTest::qWait(250)) {
            RawClient client(url, qPrintable(crowd.constLast()));
            if (client.send(kGetPlans))
                status = statusOf(client.readResponse(2000));
        }
        QCOMPARE(status, 200);
        QVERIFY(backend.isRunning());
    }

    void framingBothReadersAgree_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused"); // answered by the guard and closed
        const QByteArray chunked = kPostElsewhere + "Transfer-Encoding: chunked\r\n\r\n";
        // QHttpServer waits for ever for a chunk-size line ended by LF alone.
        QTest::newRow("chunked, LF-only lines") << chunked + "5\nhello\n0\n\n" << 400 << true;
        // It takes any two bytes after a chunk for its line break.
        QTest::newRow("chunked, no line break after a chunk") << chunked + "2\r\n{}XY0\r\n\r\n" << 400 << true;
        QTest::newRow("chunked, LF after a chunk") << chunked + "2\r\n{}\n0\r\n\r\n" << 400 << true;
        // It reads no trailers: they would become the next request.
        QTest::newRow("chunked, a trailer field") << chunked + "2\r\n{}\r\n0\r\nX-Sum: 1\r\n\r\n" << 400 << true;
        // It drops, without a word, a request line it cannot split.
        QTest::newRow("request line without a version")
            << QByteArray("GET /api/plans\r\nHost: 127.0.0.1\r\n\r\n") << 400 << true;
        // It gives up on such heads and reads the request as having no
        // headers, its body as the next request.
        QTest::newRow("space before a header's colon")
            << kPostElsewhere + "Content-Length : 2\r\n\r\n{}" << 400 << true;
        QByteArray fields;
        for (int i = 0; i < 101; ++i)
            fields += "X-Field-" + QByteArray::number(i) + ": 1\r\n";
        QTest::newRow("over 100 header fields")
            << kPostElsewhere + fields + "Content-Length: 2\r\n\r\n{}" << 431 << true;
        QTest::newRow("a header field over 8 KiB")
            << kPostElsewhere + "X-Big: " + QByteArray(8200, 'a') + "\r\nContent-Length: 2\r\n\r\n{}" << 431 << true;
        // What both read alike is served, and the connection stays usable.
        QTest::newRow("chunked, CRLF and an extension") << chunked + "2;note=x\r\n{}\r\n0\r\n\r\n" << 404 << false;
        QTest::newRow("head with LF-only lines")
            << QByteArray("GET /api/plans HTTP/1.1\nHost: 127.0.0.1\n\n") << 200 << false;
        QTest::newRow("blank lines before the request") << "\r\n\r\n" + kGetPlans << 200 << false;
        // At QHttpServer's limits: Host, 98 more and Content-Length; a line of
        // 8 KiB. Had it dropped the headers, "{}" would be the next request.
        QTest::newRow("100 header fields")
            << kPostElsewhere + fields.left(fields.indexOf("X-Field-98")) + "Content-Length: 2\r\n\r\n{}" << 404
            << false;
        QTest::newRow("a header field of 8 KiB")
            << kPostElsewhere + "X-Big: " + QByteArray(8192 - 7, 'a') + "\r\nContent-Length: 2\r\n\r\n{}" << 404
            << false;
    }

    // The guard lets through only what QHttpServer frames the same way; the
    // rest is answered at once (not left hanging until a time-out) and closed.
    void framingBothReadersAgree()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, refused);
        BackendProcess backend; // a request has 10 s, an idle connection 30 s
        RawClient client(QUrl(backend.baseUrl()), "127.0.0.1");
        QVERIFY(client.send(request));
        const QByteArray response = client.readResponse(5000);
        QCOMPARE(statusOf(response), status);
        if (refused) {
            QVERIFY(bodyOf(response).value(QStringLiteral("message")).isString());
            QCOMPARE(headerOf(response, "connection"), QByteArray("close"));
            bool closed = false;
            const QByteArray more = client.readUntilClosed(5000, &closed);
            QVERIFY2(closed, "still open 5 s after the refusal");
            QVERIFY(more.isEmpty());
        } else {
            QVERIFY(client.send(kGetPlans));
            QCOMPARE(statusOf(client.readResponse(5000)), 200);
        }
    }

    void pipelinedRequests_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("gapMs"); // before the second is sent
        QTest::newRow("two answered at once") << kGetPlans << 200 << 0;
        QTest::newRow("the first answered off the event loop") << kLogin << 401 << 0;
        QTest::newRow("the second while the first is worked out") << kLogin << 401 << 20;
    }

    // Requests sent before the answer to the one before are answered in order,
    // or the connection ends after an answer that says so: never a second
    // answer first, and never one left hanging.
    void pipelinedRequests()
    {
        QFETCH(QByteArray, first);
        QFETCH(int, firstStatus);
        QFETCH(int, gapMs);
        BackendProcess backend;
        RawClient client(QUrl(backend.baseUrl()), "127.0.0.1");
        if (gapMs == 0) {
            QVERIFY(client.send(first + kGetPlans));
        } else {
            QVERIFY(client.send(first));
            QTest::qWait(gapMs);
            QVERIFY(client.send(kGetPlans));
        }
        const QByteArray answer = client.readResponse(10000);
        QCOMPARE(statusOf(answer), firstStatus);
        if (headerOf(answer, "connection") == "close") {
            bool closed = false;
            const QByteArray more = client.readUntilClosed(5000, &closed);
            QVERIFY2(closed, "still open 5 s after an answer that said it closes");
            QVERIFY2(more.isEmpty(), more.left(40).constData());
        } else {
            const QByteArray second = client.readResponse(10000);
            QCOMPARE(statusOf(second), 200);
            QVERIFY(bodyOf(second).value(QStringLiteral("data")).isArray());
        }
        // A new connection is served as usual.
        RawClient next(QUrl(backend.baseUrl()), "127.0.0.1");
        QVERIFY(next.send(kGetPlans));
        QCOMPARE(statusOf(next.readResponse()), 200);
    }
};

QTEST_GUILESS_MAIN(TestBackendHttpGuard)
#include "tst_backend_http_guard.moc"
