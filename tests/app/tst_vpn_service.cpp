/*
 * Drives VPNService through a real HTTP exchange and checks both directions: what it sends and how
 * it reads the answer. The first two functions run against a BackendProcess and follow a session
 * or a peer from grant to release. The others use a ScriptedBackend, which records the last
 * request and gives a reply set by the test, for answers the real one would not produce. awaitTask
 * turns each asynchronous call into a result or a thrown exception, so set a scripted reply before
 * making the call that needs it.
 */
#include "core/models/json_reader.h"
#include "core/services/api_client.h"
#include "core/services/secure_store.h"
#include "core/services/vpn_service.h"
#include "support/await_task.h"
#include "support/backend_process.h"
#include "support/scripted_backend.h"

#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// Each call builds a client with a store of its own, so a token set in one test does not carry
// over into another.
std::shared_ptr<ApiClient> clientFor(const QString &baseUrl)
{
    return std::make_shared<ApiClient>(ApiClientOptions {baseUrl}, SecureStore::memoryOnly());
}

using Call = std::function<void(VPNService &)>;

} // namespace

// Lets QTest keep a Call in a data column and fetch it again. The macro has to stand outside any
// namespace and ahead of the first addColumn<Call>.
Q_DECLARE_METATYPE(Call)

class TestVpnService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Success paths against the reference backend.
    void catalogueAndFreeSessionsAgainstTheBackend()
    {
        // Declared before the service, so that it is destroyed after it and the client still has
        // its server until then.
        vesk::test::BackendProcess backend;
        VPNService vpn(clientFor(backend.baseUrl()));

        const QList<Server> free = awaitTask(vpn.getFreeServers());
        QVERIFY(free.size() >= 5);
        const FreeServerResult freeServer = awaitTask(vpn.getFreeServer());
        QVERIFY(freeServer.server.isAvailable());

        // Asks for the very server the backend has just offered, so the grant does not depend on a
        // fixed id.
        const FreeConnectResult grant = awaitTask(vpn.connectFree(QStringLiteral("test-device"),
            QStringLiteral("desk (Debian 12)"), QStringLiteral("linux"), freeServer.server.id));
        QVERIFY(grant.config.contains(QStringLiteral("[Peer]")));
        QVERIFY(!grant.session_token.isEmpty());
        QVERIFY(grant.session_cap_minutes > 0);
        awaitTask(vpn.freeDisconnect(grant.session_token));
        // The exception is caught by hand because its status matters too: the second release must
        // give 404, the sign that the first one ended the session. QFAIL is reached when nothing
        // is thrown.
        try {
            awaitTask(vpn.freeDisconnect(grant.session_token));
            QFAIL("a released session was released again");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), std::optional<int>(404));
        }
    }

    void accountPeersAgainstTheBackend()
    {
        vesk::test::BackendProcess backend;
        vesk::test::JsonHttp http(backend.baseUrl());
        const QString email = QStringLiteral("vpn-service@example.com");
        http.post(QStringLiteral("/auth/register"),
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("long-password")}});
        // The code is read from the outbox after registration, since that is the step that sends
        // it.
        const QString bearer
            = http.post(QStringLiteral("/auth/verify-otp"),
                      {{QStringLiteral("email"), email}, {QStringLiteral("code"), http.outboxCode(email)}})
                  .body.value(QStringLiteral("bearer_token"))
                  .toString();
        // The same client is kept in api and shared with the service, so the token set on it also
        // goes out with the service's requests.
        auto api = clientFor(backend.baseUrl());
        awaitTask(api->setToken(bearer));
        VPNService vpn(api);

        const QList<Server> servers = awaitTask(vpn.getServers());
        QVERIFY(servers.size() >= 12); // the whole seeded catalogue, Premium-only and full ones too
        const auto recommended = awaitTask(vpn.getRecommendedServer());
        QVERIFY(recommended && recommended->isAvailable());

        const Peer peer = awaitTask(vpn.createPeer(QStringLiteral("desk (Debian 12)"), std::nullopt, recommended->id));
        QCOMPARE(peer.device_name, std::optional<QString>(QStringLiteral("desk (Debian 12)")));
        QCOMPARE(peer.server->id, recommended->id);
        QVERIFY(awaitTask(vpn.getWireGuardConfig(peer.id)).contains(QStringLiteral("PrivateKey = ")));
        // The account is new, so the counts are exact: one peer after createPeer, none after
        // deletePeer.
        QCOMPARE(awaitTask(vpn.getPeers()).size(), 1);
        awaitTask(vpn.deletePeer(peer.id));
        QCOMPARE(awaitTask(vpn.getPeers()).size(), 0);
    }

    // What the service sends.
    void requestsAsSent()
    {
        vesk::test::ScriptedBackend backend;
        VPNService vpn(clientFor(backend.baseUrl()));
        // The smallest reply connectFree accepts: config and session_token, with no
        // session_cap_minutes.
        backend.defaultReply = {200, R"({"data":{"config":"c","session_token":"t"}})"};

        awaitTask(vpn.connectFree(QStringLiteral("d1"), QStringLiteral("Desk"), std::nullopt, 4));
        QCOMPARE(backend.last().path, QStringLiteral("/api/free/connect"));
        // The device type was nullopt and its key is missing from the body altogether; createPeer
        // below sends null in the same case. Whole objects are compared, so an extra key fails as
        // well.
        QCOMPARE(backend.last().json(),
            (QJsonObject {{QStringLiteral("device_id"), QStringLiteral("d1")}, {QStringLiteral("server_id"), 4},
                {QStringLiteral("device_name"), QStringLiteral("Desk")}}));

        backend.defaultReply = {200, R"({"success":true})"};
        awaitTask(vpn.deletePeer(17));
        QCOMPARE(backend.last().method, QByteArray("DELETE"));
        QCOMPARE(backend.last().path, QStringLiteral("/api/peers/17"));
        QVERIFY(backend.last().body.isEmpty());

        // There is no server and no device_name in this reply, and the call still succeeds; id,
        // protocol, is_active and created_at are enough.
        backend.defaultReply
            = {201, R"({"data":{"id":1,"protocol":"wireguard","is_active":true,"created_at":"2026-12-01T10:00:00Z"}})"};
        awaitTask(vpn.createPeer(QStringLiteral("Desk"), std::nullopt, 4));
        QCOMPARE(backend.last().json(),
            (QJsonObject {{QStringLiteral("server_id"), 4}, {QStringLiteral("device_name"), QStringLiteral("Desk")},
                {QStringLiteral("device_type"), QJsonValue::Null},
                {QStringLiteral("protocol"), QStringLiteral("wireguard")}}));
    }

    void recommendedNullIsNone()
    {
        vesk::test::ScriptedBackend backend;
        backend.defaultReply = {200, R"({"data":null})"};
        VPNService vpn(clientFor(backend.baseUrl()));
        // A null here is a valid answer meaning no recommendation, whereas the same body makes
        // getServers fail in the rows below.
        QCOMPARE(awaitTask(vpn.getRecommendedServer()).has_value(), false);
    }

    // Answers a healthy backend never gives: each fails the call.
    void malformedAnswersFail_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("body");
        // The awaited results are dropped, because a row only asks whether reading the body
        // throws.
        const Call servers = [](VPNService &v) { awaitTask(v.getServers()); };
        const Call freeServers = [](VPNService &v) { awaitTask(v.getFreeServers()); };
        const Call connect = [](VPNService &v) {
            awaitTask(v.connectFree(QStringLiteral("d"), QStringLiteral("n"), std::nullopt, 1));
        };
        const Call config = [](VPNService &v) { awaitTask(v.getWireGuardConfig(1)); };
        const Call peers = [](VPNService &v) { awaitTask(v.getPeers()); };
        const Call freeServer = [](VPNService &v) { awaitTask(v.getFreeServer()); };
        QTest::newRow("data null") << servers << QByteArray(R"({"data":null})");
        QTest::newRow("data an object") << freeServers << QByteArray(R"({"data":{"id":1}})");
        // One entry whose id is text fails the whole list; it is not left out quietly.
        QTest::newRow("one bad server") << servers << QByteArray(R"({"data":[{"id":"1"}]})");
        // The cap may be absent, as requestsAsSent shows, but once present it must be a number:
        // "60" in quotes is refused.
        QTest::newRow("cap as text")
            << connect << QByteArray(R"({"data":{"config":"c","session_token":"t","session_cap_minutes":"60"}})");
        QTest::newRow("config a number") << config << QByteArray(R"({"data":{"config":5}})");
        QTest::newRow("peer without created_at")
            << peers << QByteArray(R"({"data":[{"id":1,"protocol":"wireguard","is_active":true}]})");
        QTest::newRow("no server") << freeServer << QByteArray(R"({"entitlement":{}})");
        // The server part is well formed, so the failure can only come from the entitlement.
        QTest::newRow("entitlement cap as text")
            << freeServer
            << QByteArray(
                   R"({"server":{"id":1,"name":"n","hostname":"h","city":"c","country_code":"KE","status":"active"},"entitlement":{"session_cap_minutes":"5"}})");
    }

    void malformedAnswersFail()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, body);
        vesk::test::ScriptedBackend backend;
        // The status is 200 on purpose: the error must come from reading the body and not from the
        // HTTP status.
        backend.defaultReply = {200, body};
        VPNService vpn(clientFor(backend.baseUrl()));
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, call(vpn));
    }

    void deviceLimitReachesTheCaller()
    {
        vesk::test::ScriptedBackend backend;
        backend.defaultReply = {403, R"({"message":"Device limit reached"})"};
        VPNService vpn(clientFor(backend.baseUrl()));
        try {
            // The refusal must arrive with both its status and the server's own wording, so that a
            // caller can show the text.
            awaitTask(vpn.createPeer(QStringLiteral("n"), QStringLiteral("linux"), 1));
            QFAIL("no error");
        } catch (const ApiException &e) {
            QCOMPARE(e.statusCode(), std::optional<int>(403));
            QCOMPARE(e.serverMessage(), QStringLiteral("Device limit reached"));
        }
    }
};

QTEST_GUILESS_MAIN(TestVpnService)
#include "tst_vpn_service.moc"
