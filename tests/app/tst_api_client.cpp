/*
 * Drives ApiClient over real HTTP on the loopback address and checks both what it sends and which
 * error it reports. ScriptedBackend records requests and gives prepared answers; the other small
 * servers each misbehave in one way, such as staying silent, trickling, flooding or cutting an
 * answer short. clientFor connects a client to one of them, awaitTask runs a request to its end,
 * and failureOf turns an expected failure into a value to compare. A server must be created before
 * its client, because its port is known only once it listens.
 */
#include "core/services/api_client.h"
#include "core/services/secure_store.h"
#include "support/await_task.h"
#include "support/raw_http_server.h"
#include "support/scripted_backend.h"

#include <QCoro/QCoroTask>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace vesk;
using CannedBackend = vesk::test::ScriptedBackend;
using vesk::test::RawHttpServer;
using namespace std::chrono_literals;

namespace {

// Accepts connections and reads requests, but never answers.
class SilentBackend
{
public:
    SilentBackend()
    {
        // Port 0 lets the system pick a free one, which baseUrl() then reports, so tests running
        // side by side do not collide.
        m_server.listen(QHostAddress::LocalHost, 0);
        // Takes connections until none is waiting. The request is read and dropped, so the client
        // gets to finish sending and is left waiting for the answer alone.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/api").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Answers every request with the given bytes, then closes the connection.
class CuttingBackend
{
public:
    // The handler keeps its own copy of the answer, so a further connection would be served the
    // same bytes.
    explicit CuttingBackend(QByteArray answer)
        : m_server([answer = std::move(answer)](QTcpSocket *socket) {
              socket->write(answer);
              // Pushes the partial answer out now, so that it does not sit in the buffer until the
              // connection is closed.
              socket->flush();
              // The drop comes a while after the partial body, as a
              // connection lost mid-answer does. Qt 6.4 takes a chunked
              // body whose end arrives in the same read as the close
              // for complete now and then; 50 ms was not always apart
              // enough on a machine busy with other tests.
              QTimer::singleShot(500, socket, [socket] { socket->disconnectFromHost(); });
          })
    {
    }
    QString baseUrl() const { return m_server.baseUrl(QStringLiteral("/api")); }

private:
    RawHttpServer m_server;
};

// Answers at once with a success status, then gives its body one byte at a
// time, each well within the receive limit, for as long as it is listened
// to: a broken proxy, a captive portal, a backend stuck mid-answer.
class TricklingBackend
{
public:
    // At one byte every 50 ms the announced 100000 bytes would take about 5000 s, so the body
    // cannot end within a test. The added spaces are valid inside the open JSON object, so the
    // content gives no reason to stop early.
    TricklingBackend()
        : m_server([](QTcpSocket *socket) {
              socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Content-Length: 100000\r\n\r\n{");
              // The timer belongs to the socket and stops with it once the client hangs up.
              auto *drip = new QTimer(socket);
              QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
              drip->start(50);
          })
    {
    }
    QString baseUrl() const { return m_server.baseUrl(QStringLiteral("/api")); }

private:
    RawHttpServer m_server;
};

// Answers a success whose body is `size` bytes of a JSON list, as fast as
// it is read, with or without announcing its length first.
class FloodingBackend
{
public:
    // Sends the body piece by piece as the socket drains, so that hundreds of megabytes never sit
    // in this process at once. Otherwise the server would itself use the memory that the client is
    // meant to save.
    FloodingBackend(qint64 size, bool announced)
        : m_server([size, announced](QTcpSocket *socket) {
              // Without a length the end of the body is marked by the close of the connection, so
              // the header has to announce that close.
              QByteArray head("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n");
              if (announced)
                  head += "Content-Length: " + QByteArray::number(size) + "\r\n";
              socket->write(head + "\r\n");
              // On the heap because the lambda below is copied when it is connected: the direct
              // call and the signal's copy must advance the same count.
              auto *sent = new qint64(0);
              const auto more = [size, socket, sent] {
                  const QByteArray chunk(64 * 1024, ' ');
                  // Refills while less than 4 x 64 KiB = 256 KiB is waiting. As one chunk may be
                  // added just below that mark, under 320 KiB is buffered at a time.
                  while (*sent < size && socket->bytesToWrite() < 4 * chunk.size()) {
                      // The last piece is cut to what is left, so the body never exceeds an
                      // announced length. With a size of 100 KiB the pieces are 64 and 36 KiB.
                      const qint64 part = qMin<qint64>(chunk.size(), size - *sent);
                      socket->write(chunk.constData(), part);
                      *sent += part;
                  }
                  // The disconnect waits for buffered bytes to be written, so the end of the body
                  // is not lost.
                  if (*sent >= size)
                      socket->disconnectFromHost();
              };
              // Each time the system takes some bytes there is room again, and this continues the
              // body.
              QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
              // Frees the count with the socket, also when the client hangs up before the body is
              // complete.
              QObject::connect(socket, &QObject::destroyed, [sent] { delete sent; });
              more();
          })
    {
    }
    QString baseUrl() const { return m_server.baseUrl(QStringLiteral("/api")); }

private:
    RawHttpServer m_server;
};

// The store lives in memory, so a client starts without a token and leaves none behind. The 5 s
// limits are generous for a local server; tests of the receive limit pass a shorter one to stay
// quick.
std::unique_ptr<ApiClient> clientFor(const QString &baseUrl, std::chrono::milliseconds receiveTimeout = 5000ms)
{
    ApiClientOptions options;
    options.baseUrl = baseUrl;
    options.connectTimeout = 5000ms;
    options.receiveTimeout = receiveTimeout;
    return std::make_unique<ApiClient>(options, SecureStore::memoryOnly());
}

using vesk::test::awaitTask;

// Runs a request and returns the ApiException it failed with.
ApiException failureOf(QCoro::Task<QJsonObject> task)
{
    // Only an ApiException is turned into a result. An exception of another type passes through,
    // so a wrong kind of failure is not mistaken for the expected one.
    try {
        awaitTask(std::move(task));
    } catch (const ApiException &e) {
        return e;
    }
    // Reached when the request succeeded, which must not pass unnoticed in a test that expects an
    // error.
    throw std::runtime_error("the request did not fail with an ApiException");
}

using Operation = std::function<QCoro::Task<QJsonObject>(ApiClient &)>;

} // namespace

// Lets a function be the type of a test data column, so that one test body can run all the request
// methods.
Q_DECLARE_METATYPE(Operation)

class TestApiClient : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows hold functions, not results, because the client they need is created later, in the
    // test itself. The expected paths include the /api of the base address: "/servers" arrives as
    // "/api/servers".
    void everyOperation_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");

        // The lambdas capture this by value, since they run after this function has returned.
        const QJsonObject body {{QStringLiteral("server_id"), 12}};
        QTest::newRow("get") << Operation([](ApiClient &c) { return c.get(QStringLiteral("/servers")); })
                             << QByteArray("GET") << "/api/servers"
                             << "" << QByteArray();
        QTest::newRow("post") << Operation([body](ApiClient &c) { return c.post(QStringLiteral("/peers"), body); })
                              << QByteArray("POST") << "/api/peers"
                              << "" << QByteArray(R"({"server_id":12})");
        QTest::newRow("delete without body")
            << Operation([](ApiClient &c) { return c.deleteRequest(QStringLiteral("/tokens/devices/3")); })
            << QByteArray("DELETE") << "/api/tokens/devices/3"
            << "" << QByteArray();
        QTest::newRow("delete with body")
            << Operation([body](ApiClient &c) { return c.deleteRequest(QStringLiteral("/favourites"), body); })
            << QByteArray("DELETE") << "/api/favourites"
            << "" << QByteArray(R"({"server_id":12})");
        // The query is given apart from the path and must arrive as the query part of the address,
        // not as part of the path.
        QTest::newRow("getPublic with query") << Operation([](ApiClient &c) {
            return c.getPublic(QStringLiteral("/ad-config"), {{QStringLiteral("platform"), QStringLiteral("linux")}});
        }) << QByteArray("GET") << "/api/ad-config"
                                              << "platform=linux" << QByteArray();
        QTest::newRow("postPublic") << Operation([body](ApiClient &c) {
            return c.postPublic(QStringLiteral("/free/connect"), body);
        }) << QByteArray("POST") << "/api/free/connect"
                                    << "" << QByteArray(R"({"server_id":12})");
        QTest::newRow("deletePublic") << Operation([body](ApiClient &c) {
            return c.deletePublic(QStringLiteral("/favourites"), body);
        }) << QByteArray("DELETE") << "/api/favourites"
                                      << "" << QByteArray(R"({"server_id":12})");
    }

    // Method, address, JSON headers and body; no Authorization header without
    // a token, and the bearer on every request, public ones too, with one.
    void everyOperation()
    {
        // The same request is sent three times by one client: without a token, with one, and after
        // it was cleared. The last round shows that the header disappears again and is not kept
        // from the request before.
        QFETCH(Operation, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);

        CannedBackend backend;
        auto client = clientFor(backend.baseUrl());

        // This is the backend's standard answer, so the decoded body is checked along with the
        // request.
        QCOMPARE(awaitTask(operation(*client)), QJsonObject({{QStringLiteral("ok"), true}}));
        QCOMPARE(backend.last().method, method);
        QCOMPARE(backend.last().path, path);
        QCOMPARE(backend.last().query, query);
        QCOMPARE(backend.last().body, body);
        QCOMPARE(backend.last().headers.value("accept"), QByteArray("application/json"));
        // The content type is expected on requests without a body as well, such as the plain GET.
        QCOMPARE(backend.last().headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!backend.last().hasAuthorization);

        awaitTask(client->setToken(QStringLiteral("tok-123")));
        awaitTask(operation(*client));
        QCOMPARE(backend.last().headers.value("authorization"), QByteArray("Bearer tok-123"));

        awaitTask(client->clearToken());
        awaitTask(operation(*client));
        QVERIFY(!backend.last().hasAuthorization);
    }

    // Both requests use one client, so a token remembered from the first request would show up in
    // the second. The backend keeps its requests in the order they came.
    void tokenIsReadAnewForEveryRequest()
    {
        CannedBackend backend;
        auto client = clientFor(backend.baseUrl());
        awaitTask(client->setToken(QStringLiteral("first")));
        awaitTask(client->get(QStringLiteral("/user")));
        awaitTask(client->setToken(QStringLiteral("second")));
        awaitTask(client->get(QStringLiteral("/user")));
        QCOMPARE(backend.requests.at(0).headers.value("authorization"), QByteArray("Bearer first"));
        QCOMPARE(backend.requests.at(1).headers.value("authorization"), QByteArray("Bearer second"));
    }

    // No backend is started, as the token operations must work without one. A token that is not
    // set, or was cleared, reads as no value and not as an empty string.
    void tokenOperations()
    {
        auto client = clientFor(QStringLiteral("http://127.0.0.1:9/api"));
        QCOMPARE(awaitTask(client->getToken()), std::nullopt);
        awaitTask(client->setToken(QStringLiteral("VESK-AAAA-BBBB-CCCC")));
        QCOMPARE(awaitTask(client->getToken()), std::optional<QString>(QStringLiteral("VESK-AAAA-BBBB-CCCC")));
        awaitTask(client->clearToken());
        QCOMPARE(awaitTask(client->getToken()), std::nullopt);
    }

    // The list and the number are valid JSON and are refused all the same: callers are promised an
    // object.
    void successBodyMustBeAnObject_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("list") << QByteArray(R"([{"id":1}])");
        QTest::newRow("text") << QByteArray("plain words");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("number") << QByteArray("42");
    }

    // The exchange itself succeeded, so the failure is a ResponseFormatError and not one of the
    // kinds of ApiException.
    void successBodyMustBeAnObject()
    {
        QFETCH(QByteArray, body);
        CannedBackend backend;
        backend.defaultReply.body = body;
        auto client = clientFor(backend.baseUrl());
        QVERIFY_THROWS_EXCEPTION(ResponseFormatError, awaitTask(client->get(QStringLiteral("/servers"))));
    }

    // A body that is empty or not JSON must not hide the status: the message is then an empty text
    // and the error is otherwise the same.
    void errorStatusCarriesStatusAndDecodedBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << QByteArray(R"({"message":"Token expired"})") << "Token expired";
        // The delimiter j is needed because the text itself contains a bracket followed by a
        // quote, which would end a plain raw string.
        QTest::newRow("403 device limit")
            << 403 << QByteArray(R"j({"message":"Device limit reached (3 of 3)"})j") << "Device limit reached (3 of 3)";
        QTest::newRow("429 retry_after") << 429 << QByteArray(R"({"message":"Slow down","retry_after":42})")
                                         << "Slow down";
        QTest::newRow("500 without body") << 500 << QByteArray() << "";
        QTest::newRow("503 non-JSON") << 503 << QByteArray("<html>down</html>") << "";
    }

    // An error status is still a complete answer, so the kind is BadResponse and the status is
    // present, unlike with a timeout or a lost connection.
    void errorStatusCarriesStatusAndDecodedBody()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        CannedBackend backend;
        backend.defaultReply.status = status;
        backend.defaultReply.body = body;
        auto client = clientFor(backend.baseUrl());

        const ApiException error = failureOf(client->post(QStringLiteral("/login"), {}));
        QCOMPARE(error.kind(), ApiErrorKind::BadResponse);
        QCOMPARE(error.statusCode(), std::optional<int>(status));
        QCOMPARE(error.serverMessage(), message);
        // The waiting time has no accessor of its own in this test; it is read from the decoded
        // body, which the exception has to carry.
        if (status == 429)
            QCOMPARE(error.body().toObject().value(QStringLiteral("retry_after")).toInt(), 42);
    }

    // The limit has to hold for requests with and without a body, and for a public one too, so the
    // rows cover a GET, a POST and a DELETE.
    void serverThatNeverAnswersGivesReceiveTimeout_data()
    {
        QTest::addColumn<Operation>("operation");
        const QJsonObject body {{QStringLiteral("device_id"), QStringLiteral("d1")}};
        QTest::newRow("get") << Operation([](ApiClient &c) { return c.get(QStringLiteral("/servers")); });
        QTest::newRow("post") << Operation([body](ApiClient &c) { return c.post(QStringLiteral("/peers"), body); });
        QTest::newRow("delete with body")
            << Operation([body](ApiClient &c) { return c.deletePublic(QStringLiteral("/favourites"), body); });
    }

    void serverThatNeverAnswersGivesReceiveTimeout()
    {
        QFETCH(Operation, operation);
        SilentBackend backend;
        // The server accepts the connection at once, so it is the 300 ms receive limit that ends
        // the request, not the connect limit.
        auto client = clientFor(backend.baseUrl(), 300ms);
        const ApiException error = failureOf(operation(*client));
        QCOMPARE(error.kind(), ApiErrorKind::ReceiveTimeout);
        // Nothing was received, so there is no status to report.
        QVERIFY(!error.statusCode());
    }

    // The limit is on the whole answer, not on the gap between its bytes:
    // otherwise an answer that never ends keeps its screen loading for ever.
    void answerThatNeverEndsGivesReceiveTimeout()
    {
        // About ten bytes arrive within the 500 ms limit. They come 50 ms apart, so a limit that
        // started anew with each byte would never run out.
        TricklingBackend backend;
        auto client = clientFor(backend.baseUrl(), 500ms);
        const ApiException error = failureOf(client->get(QStringLiteral("/servers")));
        QCOMPARE(error.kind(), ApiErrorKind::ReceiveTimeout);
    }

    // Every answer is read into memory and decoded on the UI thread: one of
    // hundreds of megabytes froze the client and took gigabytes. An answer
    // beyond any the backend sends is refused as it comes in.
    void answerTooLargeIsRefused_data()
    {
        // An announced length can be refused from the header alone. Without one the client has to
        // count the bytes as they arrive, so both ways need a row.
        QTest::addColumn<bool>("announced");
        QTest::newRow("its length announced") << true;
        QTest::newRow("its length not announced") << false;
    }

    void answerTooLargeIsRefused()
    {
        QFETCH(bool, announced);
        FloodingBackend backend(256ll * 1024 * 1024, announced);
        // The limit is long so that a slow transfer on a busy machine does not end as a timeout
        // before the size is noticed.
        auto client = clientFor(backend.baseUrl(), 20000ms);
        const ApiException error = failureOf(client->get(QStringLiteral("/servers")));
        QCOMPARE(error.kind(), ApiErrorKind::Other);
        // Other is a broad kind, so the text is checked as well to make sure that the size was the
        // reason.
        QVERIFY2(QString::fromUtf8(error.what()).contains(QLatin1String("larger than")), error.what());
    }

    void refusedConnectionGivesConnectionError()
    {
        QTcpServer placeholder; // take a free port, then release it so nothing listens there
        placeholder.listen(QHostAddress::LocalHost, 0);
        // Read before close(), because a server that no longer listens reports port 0.
        const quint16 port = placeholder.serverPort();
        placeholder.close();
        auto client = clientFor(QStringLiteral("http://127.0.0.1:%1/api").arg(port));
        QCOMPARE(failureOf(client->get(QStringLiteral("/servers"))).kind(), ApiErrorKind::ConnectionError);
    }

    // Both answers stop after 19 bytes of the body where 64 are promised, once by Content-Length
    // and once by the chunk size, which is hexadecimal: 40 is 64.
    void successCutShortIsAConnectionError_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("shorter than its length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                               "Content-Length: 64\r\n\r\n{\"servers\":[{\"id\":1");
        QTest::newRow("chunk cut") << QByteArray("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                                                 "Transfer-Encoding: chunked\r\n\r\n40\r\n{\"servers\":[{\"id\":1");
    }

    void successCutShortIsAConnectionError()
    {
        QFETCH(QByteArray, answer);
        // The connection drops 500 ms after the partial body, well within the client's 5 s limit,
        // so the loss is seen before a timeout could be.
        CuttingBackend backend(answer);
        auto client = clientFor(backend.baseUrl());
        const ApiException error = failureOf(client->get(QStringLiteral("/servers")));
        QCOMPARE(error.kind(), ApiErrorKind::ConnectionError);
        // A success status did arrive, but it must not be reported: a caller could take the
        // request for answered.
        QVERIFY(!error.statusCode());
    }

    void cancelledRequestSaysSo()
    {
        SilentBackend backend;
        auto client = clientFor(backend.baseUrl());
        // The request is given a pointer to this token, which stays alive because failureOf
        // returns only after the request has ended.
        CancelToken cancel;
        // The cancellation comes while the silent server is being waited for, far ahead of the 5 s
        // receive limit, so the two cannot be confused.
        QTimer::singleShot(100ms, &cancel, &CancelToken::cancel);
        const ApiException error = failureOf(client->get(QStringLiteral("/chat"), &cancel));
        QCOMPARE(error.kind(), ApiErrorKind::Cancelled);
    }
};

// Runs with a QCoreApplication only: these tests need an event loop for the sockets and timers,
// but no display.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api_client.moc"
