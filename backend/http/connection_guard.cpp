#include "connection_guard.h"

#include "services/throttle.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace vesk::backend {

namespace {

// After a refusal the answer needs a moment to reach the client before the
// socket closes: a close with unread input sends a reset, which can destroy
// the answer on its way. What arrives meanwhile is read and dropped.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 1024 * 1024;
constexpr qsizetype kMaxChunkLine = 1024;
// QHttpServer's header parser gives up on a head past these and then reads the
// request as if it had no headers at all (its body becomes the next request).
constexpr int kMaxHeaderFields = 100;
constexpr qsizetype kMaxHeaderField = 8 * 1024; // name, colon and value
// Set on a socket whose next answer is its last (see closesAfterAnswer()).
constexpr char kLastAnswerProperty[] = "veskvpnLastAnswer";
// Answers are written whether or not the client reads them; one that asks and
// never reads would otherwise grow our side's write buffer without bound.
constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
// An answer that is worked out off the event loop may take a while; the idle
// time starts when it has left, but no connection waits longer than this.
constexpr qint64 kMaxAnswerWaitMs = 120'000;

QByteArray answer(int status, const char *reason, const QByteArray &message)
{
    QByteArray json = "{\"message\":\"" + message + "\"}";
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(json.size())
        + "\r\nConnection: close\r\n\r\n" + json;
}

std::optional<qint64> decimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> hexadecimal(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

QByteArrayView withoutLineEnd(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// A token (RFC 9110 5.6.2): what QHttpServer takes as a header name.
bool isToken(QByteArrayView text)
{
    static constexpr QByteArrayView other("!#$%&'*+-.^_`|~");
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || other.contains(c);
    });
}

// "METHOD target HTTP/1.x", single spaces, nothing that QHttpServer would
// split, skip or reject differently.
bool isRequestLine(QByteArrayView line)
{
    const qsizetype first = line.indexOf(' ');
    const qsizetype last = line.lastIndexOf(' ');
    if (first <= 0 || last <= first + 1 || !isToken(line.first(first)))
        return false;
    const QByteArrayView target = line.sliced(first + 1, last - first - 1);
    const bool plainTarget = std::all_of(
        target.begin(), target.end(), [](char c) { return static_cast<unsigned char>(c) > ' ' && c != 0x7f; });
    const QByteArrayView version = line.sliced(last + 1);
    return plainTarget && (version == "HTTP/1.1" || version == "HTTP/1.0");
}

// One connection as it reaches QHttpServer: sees every byte first (its
// readyRead slot runs before QHttpServer's, which then reads them all), frames
// requests just far enough to know where each one ends, and ends the
// connection when a limit is passed. A child of its socket, so it goes with it
// however the socket ends.
class ConnectionWatch : public QObject
{
public:
    ConnectionWatch(
        QTcpSocket *socket, const ConnectionLimits &limits, std::shared_ptr<ConnectionCounts> counts, QString source)
        : QObject(socket), m_socket(socket), m_limits(limits), m_counts(std::move(counts)), m_source(std::move(source))
    {
        ++m_counts->total;
        ++m_counts->perSource[m_source];
        // Bounds what Qt buffers for a request it has not finished reading;
        // past it, the kernel's window makes the client wait.
        m_socket->setReadBufferSize(m_limits.maxHeadBytes + m_limits.maxBodyBytes + 16 * 1024);
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 left = m_deadline - now();
            if (left > 0)
                m_timer.start(static_cast<int>(left));
            else
                timedOut();
        });
        connect(m_socket, &QIODevice::readyRead, this, [this] { readyRead(); });
        // bytesWritten() is not emitted while it is being handled; this is,
        // so no bytes go uncounted.
        connect(m_socket, &QIODevice::channelBytesWritten, this, [this](int, qint64 bytes) {
            m_sent += bytes;
            written();
        });
        connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
            if (m_phase == Phase::Closing)
                closeNow();
        });
        // The first request (a TLS handshake included) has the request time.
        arm(m_limits.requestTimeoutMs);
    }

    ~ConnectionWatch() override
    {
        --m_counts->total;
        const auto it = m_counts->perSource.find(m_source);
        if (it != m_counts->perSource.end() && --it.value() <= 0)
            m_counts->perSource.erase(it);
    }

private:
    // LastAnswer: the next request came before the answer to this one; that
    // answer is the last, and nothing more is read.
    enum class Phase { Head, Body, ChunkLine, ChunkData, ChunkEnd, LastChunkEnd, LastAnswer, Closing };

    static qint64 now() { return QDeadlineTimer::current().deadline(); }

    // Moving a deadline happens for every request and answer; it only stores
    // the time, and the timer, when it fires early, waits for the rest.
    void arm(int ms)
    {
        m_deadline = now() + ms;
        if (!m_timer.isActive() || m_timer.remainingTime() > ms)
            m_timer.start(ms);
    }

    void readyRead()
    {
        if (m_phase == Phase::Closing) {
            drain();
            return;
        }
        if (m_phase == Phase::LastAnswer) {
            // QHttpServer has read the request being answered; it reads no more.
            stopReading();
            return;
        }
        if (m_socket->bytesToWrite() > kMaxUnsentBytes)
            return closeNow();
        const qint64 fresh = m_socket->bytesAvailable();
        if (fresh <= 0)
            return;
        if (m_phase == Phase::Body && fresh < m_remaining) {
            m_remaining -= fresh; // the common case needs no copy
            return;
        }
        if (fresh <= 4096) { // a request's head, mostly: no allocation
            char buffer[4096];
            const qint64 n = m_socket->peek(buffer, fresh);
            feed(QByteArrayView(buffer, std::max<qint64>(n, 0)));
        } else {
            feed(m_socket->peek(fresh));
        }
    }

    void feed(QByteArrayView data)
    {
        m_requestEnded = false;
        while (!data.isEmpty() && m_phase != Phase::Closing && m_phase != Phase::LastAnswer) {
            if (m_phase == Phase::Head && m_line.isEmpty()) {
                // Blank lines before a request line are allowed (RFC 9112 2.2).
                qsizetype blank = 0;
                while (blank < data.size() && (data[blank] == '\r' || data[blank] == '\n'))
                    ++blank;
                data = data.sliced(blank);
                if (data.isEmpty())
                    break;
                if (m_idle && !answerWritten())
                    return lastAnswer();
            }
            if (!m_started) {
                m_started = true;
                if (m_idle) {
                    m_idle = false;
                    arm(m_limits.requestTimeoutMs);
                }
            }
            switch (m_phase) {
            case Phase::Head:
                data = data.sliced(takeHead(data));
                break;
            case Phase::Body: {
                const qint64 n = std::min<qint64>(m_remaining, data.size());
                m_remaining -= n;
                data = data.sliced(n);
                if (m_remaining == 0)
                    requestDone();
                break;
            }
            case Phase::ChunkData: {
                const qint64 n = std::min<qint64>(m_remaining, data.size());
                m_remaining -= n;
                data = data.sliced(n);
                if (m_remaining == 0)
                    m_phase = Phase::ChunkEnd;
                break;
            }
            case Phase::ChunkLine:
            case Phase::ChunkEnd:
            case Phase::LastChunkEnd:
                data = data.sliced(takeLine(data));
                break;
            case Phase::LastAnswer:
            case Phase::Closing:
                break;
            }
        }
    }

    // Head bytes up to the blank line that ends them; returns how many of
    // `data` it took.
    qsizetype takeHead(QByteArrayView data)
    {
        if (m_line.isEmpty()) {
            // Usually the whole head comes at once: read it where it is.
            const qsizetype end = headEnd(data, 0);
            if (end > 0 && end <= m_limits.maxHeadBytes + 1) {
                headDone(data.first(end));
                return end;
            }
        }
        const qsizetype before = m_line.size();
        const qsizetype room = m_limits.maxHeadBytes + 1 - before;
        m_line.append(data.first(std::min<qsizetype>(room, data.size())));
        const qsizetype end = headEnd(m_line, std::max<qsizetype>(0, before - 2));
        if (end > 0) {
            const QByteArray head = m_line.left(end);
            m_line.clear();
            headDone(head);
            return end - before;
        }
        if (m_line.size() > m_limits.maxHeadBytes)
            refuse(431, "Request Header Fields Too Large", "The request headers are too large");
        return data.size();
    }

    // Where the blank line that ends a head ends, or 0.
    static qsizetype headEnd(QByteArrayView text, qsizetype from)
    {
        for (qsizetype i = text.indexOf('\n', from); i >= 0; i = text.indexOf('\n', i + 1)) {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                return i + 2;
            if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n')
                return i + 3;
        }
        return 0;
    }

    void headDone(QByteArrayView head)
    {
        std::optional<qint64> length;
        std::optional<QByteArray> coding;
        int fields = 0;
        bool first = true;
        for (QByteArrayView rest = head; !rest.isEmpty();) {
            const qsizetype newline = rest.indexOf('\n');
            const QByteArrayView line = withoutLineEnd(rest.first(newline + 1));
            rest = rest.sliced(newline + 1);
            if (std::exchange(first, false)) {
                // QHttpServer drops a connection whose request line it cannot
                // split, without a word.
                if (!isRequestLine(line))
                    return refuse(400, "Bad Request", "Malformed request line");
                continue;
            }
            if (line.isEmpty())
                continue;
            // A folded line could hide a header from one of the two readers.
            if (line.front() == ' ' || line.front() == '\t')
                return refuse(400, "Bad Request", "Folded header lines are not accepted");
            if (++fields > kMaxHeaderFields)
                return refuse(431, "Request Header Fields Too Large", "Too many header fields");
            if (line.size() > kMaxHeaderField)
                return refuse(431, "Request Header Fields Too Large", "A header field is too large");
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.first(colon)))
                return refuse(400, "Bad Request", "Malformed header line");
            const QByteArrayView name = line.first(colon);
            const QByteArrayView value = line.sliced(colon + 1).trimmed();
            if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
                const auto parsed = decimal(value);
                if (!parsed || length)
                    return refuse(400, "Bad Request", "Invalid Content-Length");
                length = parsed;
            } else if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
                if (coding)
                    return refuse(400, "Bad Request", "Repeated Transfer-Encoding");
                coding = value.toByteArray().toLower();
            }
        }
        if (coding) {
            // Chunked must be the last coding; with a length too, the two
            // readers could frame the body differently.
            if (length || coding->split(',').constLast().trimmed() != "chunked")
                return refuse(400, "Bad Request", "Unsupported Transfer-Encoding");
            m_bodyBytes = 0;
            m_phase = Phase::ChunkLine;
            return;
        }
        if (length.value_or(0) > m_limits.maxBodyBytes)
            return tooLarge();
        m_remaining = length.value_or(0);
        if (m_remaining == 0)
            requestDone();
        else
            m_phase = Phase::Body;
    }

    // A chunk-size line, the line break after a chunk's data, or the one after
    // the last chunk. Each must end in CRLF: QHttpServer waits for ever for the
    // end of a chunk-size line ended by LF alone, and takes the two bytes after
    // a chunk for its line break whatever they are. It reads no trailers
    // either: their bytes would become the start of a next request.
    qsizetype takeLine(QByteArrayView data)
    {
        const qsizetype newline = data.indexOf('\n');
        const qsizetype taken = newline < 0 ? data.size() : newline + 1;
        m_line.append(data.first(taken));
        if (m_line.size() > kMaxChunkLine) {
            refuse(400, "Bad Request", "Malformed chunked body");
            return taken;
        }
        if (newline < 0)
            return taken;
        if (!m_line.endsWith("\r\n")) {
            refuse(400, "Bad Request", "Malformed chunked body: lines must end in CRLF");
            return taken;
        }
        const QByteArrayView line = withoutLineEnd(m_line);
        switch (m_phase) {
        case Phase::ChunkLine: {
            const qsizetype extension = line.indexOf(';');
            const auto size = hexadecimal((extension < 0 ? line : line.first(extension)).trimmed());
            if (!size) {
                refuse(400, "Bad Request", "Malformed chunked body");
            } else if (*size == 0) {
                m_phase = Phase::LastChunkEnd;
            } else if (m_bodyBytes + *size > m_limits.maxBodyBytes) {
                tooLarge();
            } else {
                m_bodyBytes += *size;
                m_remaining = *size;
                m_phase = Phase::ChunkData;
            }
            break;
        }
        case Phase::ChunkEnd:
            if (!line.isEmpty())
                refuse(400, "Bad Request", "Malformed chunked body");
            else
                m_phase = Phase::ChunkLine;
            break;
        case Phase::LastChunkEnd:
            if (!line.isEmpty())
                refuse(400, "Bad Request", "Trailer fields are not accepted");
            else
                requestDone();
            break;
        default:
            break;
        }
        m_line.clear();
        return taken;
    }

    void requestDone()
    {
        m_phase = Phase::Head;
        m_line.clear();
        m_remaining = 0;
        m_bodyBytes = 0;
        m_started = false;
        m_idle = true;
        m_requestEnded = true;
        m_answerDueSince = now();
        m_answerMark = m_sent + m_socket->bytesToWrite();
        arm(m_limits.idleTimeoutMs);
    }

    // Whether the answer to the last request has been written (it may not
    // have left yet); QHttpServer writes an answer all at once.
    bool answerWritten() const { return m_sent + m_socket->bytesToWrite() > m_answerMark; }

    // The client sent the next request before the answer to the last one was
    // written. QHttpServer would read it at once and might answer it first
    // (answers worked out off the event loop come when they are done); so the
    // pending answer is the last: it says "Connection: close", and nothing
    // after that request is read. QHttpServer has yet to read a request that
    // ended in these very bytes: it stops at the next readyRead.
    void lastAnswer()
    {
        m_phase = Phase::LastAnswer;
        m_line.clear();
        m_socket->setProperty(kLastAnswerProperty, true);
        if (!m_requestEnded)
            stopReading();
    }

    void written()
    {
        if (m_phase == Phase::Closing) {
            if (m_socket->bytesToWrite() == 0)
                endOutput();
        } else if (m_phase == Phase::LastAnswer) {
            if (m_socket->bytesToWrite() == 0 && answerWritten()) {
                stopReading();
                m_phase = Phase::Closing;
                arm(kLingerMs);
                endOutput();
            }
        } else if (m_idle) {
            // The wait for the next request starts when the answer has left.
            m_answerDueSince = 0;
            arm(m_limits.idleTimeoutMs);
        }
    }

    void tooLarge()
    {
        refuse(413, "Payload Too Large",
            "Request body too large: at most " + QByteArray::number(m_limits.maxBodyBytes) + " bytes");
    }

    void timedOut()
    {
        if (m_phase == Phase::Closing)
            return closeNow();
        if (!m_started && m_answerDueSince > 0 && now() - m_answerDueSince < kMaxAnswerWaitMs)
            return arm(m_limits.idleTimeoutMs); // the answer is still being worked out
        if (!m_started) { // idle, or never said anything: nothing to answer
            m_phase = Phase::Closing;
            arm(kLingerMs);
            m_socket->disconnectFromHost();
            return;
        }
        refuse(408, "Request Timeout", "The request took too long to arrive");
    }

    // Answers and closes; QHttpServer sees nothing more of this connection.
    void refuse(int status, const char *reason, const QByteArray &message)
    {
        m_phase = Phase::Closing;
        m_line.clear();
        stopReading();
        arm(kLingerMs);
        m_socket->write(answer(status, reason, message));
    }

    // QHttpServer sees nothing more of this connection; what comes is dropped.
    void stopReading()
    {
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        connect(m_socket, &QIODevice::readyRead, this, [this] { drain(); });
        if (m_socket->isTransactionStarted())
            m_socket->commitTransaction();
        m_socket->setReadBufferSize(64 * 1024);
        drain();
    }

    void drain()
    {
        m_drained += m_socket->skip(m_socket->bytesAvailable());
        if (m_drained > kLingerBytes)
            closeNow();
    }

    // The answer has left: tell the client nothing more comes (it may still be
    // sending, and reads the answer when it looks), and wait for it to stop.
    void endOutput()
    {
        if (m_outputEnded || !m_socket->isValid())
            return;
        m_outputEnded = true;
        if (qobject_cast<QSslSocket *>(m_socket))
            m_socket->disconnectFromHost();
        else
            ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
    }

    void closeNow()
    {
        m_timer.stop();
        m_phase = Phase::Closing;
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }

    QTcpSocket *m_socket;
    const ConnectionLimits m_limits;
    std::shared_ptr<ConnectionCounts> m_counts;
    const QString m_source; // Throttle::sourceKey() of the peer
    QTimer m_timer;
    qint64 m_deadline = 0;
    qint64 m_answerDueSince = 0; // a request was read and its answer has not gone out
    Phase m_phase = Phase::Head;
    bool m_started = false; // a byte of the current request has come
    bool m_idle = false; // between requests of a kept-alive connection
    bool m_outputEnded = false;
    bool m_requestEnded = false; // in the bytes being fed
    qint64 m_sent = 0; // bytes written and gone
    qint64 m_answerMark = 0; // m_sent plus unsent bytes when the last request ended
    QByteArray m_line; // the head, chunk line or trailer being read
    qint64 m_remaining = 0; // of the body, or of the current chunk
    qint64 m_bodyBytes = 0; // of a chunked body so far
    qint64 m_drained = 0;
};

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

GuardedServer::GuardedServer(ConnectionLimits limits, std::optional<QSslConfiguration> tls, QObject *parent)
    : QTcpServer(parent), m_limits(limits), m_tls(std::move(tls)), m_counts(std::make_shared<ConnectionCounts>())
{
    // Qt stops accepting for good when accept() fails for want of file
    // descriptors; try again shortly instead, once some have been freed.
    connect(
        this, &QTcpServer::acceptError, this, [this] { QTimer::singleShot(100, this, [this] { resumeAccepting(); }); });
}

void GuardedServer::incomingConnection(qintptr descriptor)
{
    // Counted as the throttles count: an IPv6 host has a /64 to pick from.
    QString source = Throttle::sourceKey(peerOf(descriptor));
    if (m_counts->total >= m_limits.maxConnections)
        return refuse(descriptor, "connections in total");
    if (m_counts->perSource.value(source) >= m_limits.maxConnectionsPerAddress)
        return refuse(descriptor, "connections from one source");

    QTcpSocket *socket = nullptr;
    if (m_tls) {
        auto *ssl = new QSslSocket(this);
        ssl->setSslConfiguration(*m_tls);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(static_cast<int>(descriptor));
        return;
    }
    new ConnectionWatch(socket, m_limits, m_counts, std::move(source));
    addPendingConnection(socket);
    if (m_tls)
        static_cast<QSslSocket *>(socket)->startServerEncryption();
}

bool GuardedServer::closesAfterAnswer(const QTcpSocket *socket)
{
    return socket && socket->property(kLastAnswerProperty).toBool();
}

// Over a cap: answered at once and closed, before it costs anything more.
void GuardedServer::refuse(qintptr descriptor, const char *why)
{
    if (!m_tls) {
        static const QByteArray busy = answer(503, "Service Unavailable", "Too many connections; try again shortly");
        [[maybe_unused]] const auto sent
            = ::send(static_cast<int>(descriptor), busy.constData(), busy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::close(static_cast<int>(descriptor));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - m_lastRefusalLog >= 60'000) {
        m_lastRefusalLog = now;
        QTextStream(stderr) << "veskvpn-backend: refusing new connections: too many " << why << " (" << m_counts->total
                            << " open)" << Qt::endl;
    }
}

} // namespace vesk::backend
