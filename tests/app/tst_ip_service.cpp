/*
 * Checks how IpService reads the tunnel's address and DNS servers out of a configuration text, and
 * how it learns the public address by asking lookup services in turn. The parsing tests are tables
 * of texts and expected results, where a refused text gives no value. The lookup tests start small
 * HTTP servers on loopback, pass their base URLs in the order they are to be tried, and compare
 * the address that comes back. The servers are scripted, silent or endless, so that each way of
 * failing must cost no more than a move to the next service.
 */
#include "core/services/ip_service.h"
#include "support/await_task.h"
#include "support/raw_http_server.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;
using namespace std::chrono_literals;

namespace {

// One public lookup service on loopback: answers every request with a
// scripted status and body, and records what it was asked.
class LookupService
{
public:
    LookupService()
    {
        // No routes are registered, so this handler gets every path. It reads status and body when
        // a request arrives, which lets a test script them after the server is already listening.
        m_server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
            const QUrl url = request.url();
            // Keeps the query with the path, as in "/?format=json", and adds no question mark when
            // there is none.
            asked << url.path() + (url.hasQuery() ? QLatin1Char('?') + url.query() : QString());
            responder.write(body, contentType, static_cast<QHttpServerResponder::StatusCode>(status));
        });
        // Port 0 lets the system pick a free port, so several of these can run side by side.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // Fails unless a test scripts it otherwise.
    int status = 404;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    QStringList asked;

private:
    QHttpServer m_server;
    quint16 m_port = 0;
};

// Accepts connections and reads requests, but never answers.
class SilentService
{
public:
    SilentService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        // The request is read and thrown away, so the client connects and sends without trouble
        // and is left waiting for the answer alone.
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

// Answers with an address followed by padding that never ends.
class EndlessService
{
public:
    EndlessService()
        : m_server([](QTcpSocket *socket) {
              // No Content-Length is given, so only closing the connection could end the body, and
              // that does not happen. The JSON string stays open too: the address is in sight, but
              // what has arrived is not a complete document.
              socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                            "{\"ip\":\"203.0.113.1\",\"padding\":\"");
              QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                  // Tops up only when less than 64 KiB is waiting. At most 65535 + 65536 = 131071
                  // bytes are then queued, while the stream itself goes on without end.
                  if (socket->bytesToWrite() < 65536)
                      socket->write(QByteArray(65536, 'x'));
              });
          })
    {
    }
    QString baseUrl() const { return m_server.baseUrl(); }

private:
    vesk::test::RawHttpServer m_server;
};

// One scripted reply of a lookup service, given in the tables by its place in the list.
struct Answer
{
    int status;
    QByteArray body;
};

using Answers = QList<Answer>;

// A configuration the tunnel accepts around these [Interface] lines.
QString withInterface(const char *lines)
{
    // The lines land between the private key and the [Peer] header, so they belong to [Interface].
    // Everything around them stays the same, so a refused row is refused for its own lines.
    return QStringLiteral("[Interface]\nPrivateKey = aGYvtS5fn17ukFDyjZZzyG1br43wkVJarTKidZ1yUU1=\n")
        + QString::fromLatin1(lines)
        + QStringLiteral("\n[Peer]\nPublicKey = cHVibGljIGtleSBwdWJsaWMga2V5IHB1YmxpYyBrZXk=\n"
                         "AllowedIPs = 0.0.0.0/0\nEndpoint = 192.0.2.1:51820\n");
}

} // namespace

// Needed for these types to be table columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Answers)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestIpService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void networkIp_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<std::optional<QString>>("ip");
        const std::optional<QString> none;
        QTest::newRow("one address") << withInterface("Address = 10.8.0.2/32\n")
                                     << std::optional(QStringLiteral("10.8.0.2"));
        // The first address counts, without its prefix length.
        QTest::newRow("list of addresses")
            << withInterface("Address = 10.8.0.2/32, fd00::2/128\n") << std::optional(QStringLiteral("10.8.0.2"));
        // The address is written back in its short form: fd00:0::0002 becomes fd00::2.
        QTest::newRow("IPv6 first") << withInterface("Address = fd00:0::0002/128, 10.8.0.2/32\n")
                                    << std::optional(QStringLiteral("fd00::2"));
        QTest::newRow("indented, no prefix")
            << withInterface("  Address=10.8.0.9  \n") << std::optional(QStringLiteral("10.8.0.9"));
        // The tunnel reads keys in any letter case, and so does the app.
        QTest::newRow("any letter case") << withInterface("address = 10.8.0.2/32\n")
                                         << std::optional(QStringLiteral("10.8.0.2"));
        QTest::newRow("repeated lines add up") << withInterface("Address = 10.8.0.3/24\nAddress = fd00::3/64\n")
                                               << std::optional(QStringLiteral("10.8.0.3"));
        // What the tunnel refuses starts no tunnel, so it has no address.
        QTest::newRow("two '=' refused") << withInterface("Address = a=b\nAddress = 10.8.0.3/24\n") << none;
        QTest::newRow("no '=' refused") << withInterface("Address 10.8.0.4\nAddress = 10.8.0.5/32\n") << none;
        QTest::newRow("short IPv4 form refused") << withInterface("Address = 10.8.2/32\n") << none;
        QTest::newRow("commands refused") << withInterface("Address = 10.8.0.2/32\nPostUp = id\n") << none;
        QTest::newRow("no Address line") << withInterface("DNS = 1.1.1.1\n") << none;
        // Written out in full, because withInterface would add the key.
        QTest::newRow("no private key") << QStringLiteral("[Interface]\nAddress = 10.8.0.2/32\n") << none;
        QTest::newRow("not a configuration") << QStringLiteral("Address = 10.8.0.2/32") << none;
    }

    void networkIp()
    {
        QFETCH(QString, config);
        QFETCH(std::optional<QString>, ip);
        QCOMPARE(IpService::parseNetworkIpFromConfig(config), ip);
    }

    void dns_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<std::optional<QString>>("dns");
        const std::optional<QString> none;
        // The servers come back joined by a comma and one space, with stray blanks removed.
        QTest::newRow("list") << withInterface("Address = 10.8.0.2/32\nDNS = 1.1.1.1, 1.0.0.1 \n")
                              << std::optional(QStringLiteral("1.1.1.1, 1.0.0.1"));
        QTest::newRow("any letter case") << withInterface("Address = 10.8.0.2/32\ndns=9.9.9.9\n")
                                         << std::optional(QStringLiteral("9.9.9.9"));
        QTest::newRow("repeated lines add up")
            << withInterface("Address = 10.8.0.2/32\nDNS = 1.1.1.1\nDns = 2606:4700:4700::1111\n")
            << std::optional(QStringLiteral("1.1.1.1, 2606:4700:4700::1111"));
        QTest::newRow("search domains are not servers")
            << withInterface("Address = 10.8.0.2/32\nDNS = corp.example, 10.0.0.1\n")
            << std::optional(QStringLiteral("10.0.0.1"));
        // When no server is left the result is no value, not an empty string.
        QTest::newRow("only a search domain") << withInterface("Address = 10.8.0.2/32\nDNS = corp.example\n") << none;
        QTest::newRow("two '=' refused") << withInterface("Address = 10.8.0.2/32\nDNS = a=b\nDns = 8.8.8.8\n") << none;
        QTest::newRow("no DNS line") << withInterface("Address = 10.8.0.2/32\n") << none;
    }

    void dns()
    {
        QFETCH(QString, config);
        QFETCH(std::optional<QString>, dns);
        QCOMPARE(IpService::parseDnsFromConfig(config), dns);
    }

    void publicIpFromTheFirstUsableService_data()
    {
        QTest::addColumn<Answers>("answers");
        QTest::addColumn<std::optional<QString>>("ip");
        QTest::addColumn<int>("servicesAsked");

        // Each address ends in the number of its service, 1 to 4, so the result tells which one
        // was used. The bodies also differ in shape: the fourth service names its address "query",
        // not "ip".
        const Answer good1 {200, R"({"ip":"203.0.113.1"})"};
        const Answer good2 {200, R"({"success":true,"ip":"203.0.113.2","type":"IPv4"})"};
        const Answer good3 {200, R"({"ip":"2001:db8::3","city":"Nairobi"})"};
        const Answer good4 {200, R"({"query":"203.0.113.4"})"};
        const Answer failing {404, "{}"};

        QTest::newRow("first answers") << Answers {good1, good2, good3, good4}
                                       << std::optional(QStringLiteral("203.0.113.1")) << 1;
        QTest::newRow("second's path and key")
            << Answers {failing, good2, failing, failing} << std::optional(QStringLiteral("203.0.113.2")) << 2;
        QTest::newRow("third's path and key")
            << Answers {failing, failing, good3, failing} << std::optional(QStringLiteral("2001:db8::3")) << 3;
        QTest::newRow("fourth's path and key")
            << Answers {failing, failing, failing, good4} << std::optional(QStringLiteral("203.0.113.4")) << 4;
        // The 500 carries a good address, so it is the status alone that rules it out.
        QTest::newRow("500, empty text, not JSON, then good")
            << Answers {{500, R"({"ip":"203.0.113.1"})"}, {200, R"({"ip":""})"}, {200, "203.0.113.3"}, good4}
            << std::optional(QStringLiteral("203.0.113.4")) << 4;
        QTest::newRow("another service's key, a number, a list") << Answers {{200, R"({"query":"203.0.113.1"})"},
            {200, R"({"ip":3405803777})"}, {200, R"(["203.0.113.3"])"}, good4}
                                                                 << std::optional(QStringLiteral("203.0.113.4")) << 4;
        QTest::newRow("201 is not 200") << Answers {{201, R"({"ip":"203.0.113.1"})"}, good2, good3, good4}
                                        << std::optional(QStringLiteral("203.0.113.2")) << 2;
        // The whole text has to be an address; one found inside other text is not picked out.
        QTest::newRow("text that is not an address")
            << Answers {{200, R"({"ip":"<b>203.0.113.1</b>"})"}, good2, good3, good4}
            << std::optional(QStringLiteral("203.0.113.2")) << 2;
        QTest::newRow("all failing") << Answers {failing, {500, "{}"}, {200, "{}"}, {200, R"({"query":""})"}}
                                     << std::optional<QString>() << 4;
    }

    void publicIpFromTheFirstUsableService()
    {
        QFETCH(Answers, answers);
        QFETCH(std::optional<QString>, ip);
        QFETCH(int, servicesAsked);
        LookupService services[4];
        QStringList bases;
        for (int i = 0; i < 4; ++i) {
            services[i].status = answers.at(i).status;
            services[i].body = answers.at(i).body;
            bases << services[i].baseUrl();
        }
        IpService ipService(IpServiceOptions {bases});
        QCOMPARE(awaitTask(ipService.getPublicIp()), ip);

        // The path goes with the place in the list, not with the host, since all four servers are
        // on loopback.
        const QStringList paths {QStringLiteral("/?format=json"), QStringLiteral("/v2/ip.json"),
            QStringLiteral("/json"), QStringLiteral("/json/?fields=query")};
        // Compares whole lists, so a repeated request fails as well. With servicesAsked at 2, the
        // first two have one path each and the last two have nothing, which shows that services
        // are not asked ahead of need.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(services[i].asked, i < servicesAsked ? QStringList {paths.at(i)} : QStringList {});
    }

    void aSilentServiceIsLeftAfterItsTimeOut()
    {
        SilentService silent;
        LookupService second;
        second.status = 200;
        second.body = R"({"ip":"203.0.113.2"})";
        LookupService unused;
        IpServiceOptions options {{silent.baseUrl(), second.baseUrl(), unused.baseUrl(), unused.baseUrl()}};
        // Shortened so that the test does not sit through the default wait.
        options.receiveTimeout = 200ms;
        IpService ipService(options);
        QCOMPARE(awaitTask(ipService.getPublicIp()), std::optional(QStringLiteral("203.0.113.2")));
        QVERIFY(unused.asked.isEmpty());
    }

    void anEndlessAnswerIsCutOff()
    {
        EndlessService endless;
        LookupService second;
        second.status = 200;
        second.body = R"({"ip":"203.0.113.2"})";
        // Data keeps coming, so waiting for a pause would not end this lookup; it needs a limit of
        // its own. The address at the start of the endless body must not be used: the result is
        // the second service's.
        IpService ipService(
            IpServiceOptions {{endless.baseUrl(), second.baseUrl(), second.baseUrl(), second.baseUrl()}});
        QCOMPARE(awaitTask(ipService.getPublicIp()), std::optional(QStringLiteral("203.0.113.2")));
    }

    void theServiceMayGoWhileALookupRuns()
    {
        LookupService good;
        good.status = 200;
        good.body = R"({"ip":"203.0.113.1"})";
        auto ipService = std::make_unique<IpService>(
            IpServiceOptions {{good.baseUrl(), good.baseUrl(), good.baseUrl(), good.baseUrl()}});
        // The task runs as soon as it is created, up to its first wait for the network.
        QCoro::Task<std::optional<QString>> lookup = ipService->getPublicIp();
        // The lookup is still waiting here, so from then on it may use nothing that belongs to the
        // service object.
        ipService.reset();
        QCOMPARE(awaitTask(std::move(lookup)), std::optional(QStringLiteral("203.0.113.1")));
    }
};

// These tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestIpService)
#include "tst_ip_service.moc"
