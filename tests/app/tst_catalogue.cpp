/*
 * Tests how the server catalogue is fetched, filtered, kept on disk and graded. Most tests script
 * HTTP replies on a local backend, build a World around its address and read providers from the
 * World's container; one runs against a real backend process instead. The World shares one
 * PreferenceStore between the container and the test, so a test can plant a kept list before the
 * fetch or read what the fetch left behind. Replies have to be scripted before the provider that
 * needs them is read, and a provider has to be invalidated before a changed reply can show. The
 * table-driven tests at the end need no backend.
 */
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/service_providers.h"
#include "support/await_task.h"
#include "support/backend_process.h"
#include "support/scripted_backend.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// Each arg() call fills the lowest-numbered marker left, so the calls must stay in the order %1 to
// %5. The id replaces all four %1 markers at once: id 4 gives "S4", "h4" and "City 4".
QByteArray serverJson(int id, const char *country, int current, int max, const char *status = "active")
{
    return QStringLiteral(R"({"id":%1,"name":"S%1","hostname":"h%1","city":"City %1","country_code":"%2","status":"%5",
                             "current_peers":%3,"max_peers":%4})")
        .arg(id)
        .arg(QString::fromLatin1(country))
        .arg(current)
        .arg(max)
        .arg(QString::fromLatin1(status))
        .toUtf8();
}

QByteArray dataList(const QList<QByteArray> &servers)
{
    return "{\"data\":[" + servers.join(',') + "]}";
}

// Builds the record through the same JSON text the scripted replies use, with status "active".
// With max left at 100, current is also the load in percent, so current 100 means a full server.
Server server(int id, const char *country, int current, int max = 100)
{
    return Server::fromJson(QJsonDocument::fromJson(serverJson(id, country, current, max)).object());
}

QList<qint64> ids(const QList<Server> &servers)
{
    QList<qint64> list;
    for (const Server &s : servers)
        list << s.id;
    return list;
}

// Member order matters: prefs takes its path from dir, and container takes api and prefs.
// Destruction runs the other way, so the container goes first and the temporary directory last.
struct World
{
    explicit World(const QString &baseUrl)
        : prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          api(std::make_shared<ApiClient>(ApiClientOptions {baseUrl}, SecureStore::memoryOnly())),
          container({apiClientProvider.overrideWithValue(api), preferenceStoreProvider.overrideWithValue(prefs)})
    {
        // Waits for the sign-in state to settle, so that a test's first read does not run while it
        // is still loading.
        awaitTask(container.future(authStateProvider));
    }
    QList<Server> servers() { return awaitTask(container.future(serversProvider)); }
    // Writes through the store the container was given, which is how the providers come to see the
    // list.
    void persist(const QList<Server> &list) { ServerCacheService(prefs).write(list); }

    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<ApiClient> api;
    ProviderContainer container;
};

const QByteArray kLogin = R"({"success":true,"bearer_token":"b","user":{"id":1},"entitlement":{"plan":"free"}})";

} // namespace

// The data tables below carry these lists in their columns, which needs types known to the
// meta-type system.
Q_DECLARE_METATYPE(QList<qint64>)
Q_DECLARE_METATYPE(QList<vesk::Server>)

class TestCatalogue : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onlyAvailableServersAreListedAndKept()
    {
        vesk::test::ScriptedBackend backend;
        // Only 1 and 5 qualify: 2 is full at 10 of 10, 3 has no places at all, and 4 fails because
        // the status is compared with its case, "Active" not being "active".
        backend.on("GET /api/free/servers", 200,
            dataList({serverJson(1, "KE", 5, 10), serverJson(2, "DE", 10, 10), serverJson(3, "US", 0, 0),
                serverJson(4, "GB", 1, 10, "Active"), serverJson(5, "JP", 1, 10)}));
        World w(backend.baseUrl());
        QCOMPARE(ids(w.servers()), (QList<qint64> {1, 5}));
        // The kept list is the filtered one, not the raw reply.
        QCOMPARE(ids(*ServerCacheService(w.prefs).read()), (QList<qint64> {1, 5}));
    }

    void offlineFallsBackToTheKeptList()
    {
        vesk::test::ScriptedBackend backend;
        backend.defaultReply = {500, QByteArray()};
        World w(backend.baseUrl());
        // The kept list is filtered on the way out too: server 2, at 100 of 100, is dropped
        // although it was stored.
        w.persist({server(1, "KE", 1), server(2, "DE", 100), server(3, "US", 2)});
        QCOMPARE(ids(w.servers()), (QList<qint64> {1, 3}));
    }

    void offlineWithOnlyUnavailableKeptServersIsAnEmptyList()
    {
        vesk::test::ScriptedBackend backend;
        // A 200 reply whose data is not a list counts as a failed fetch and leads to the kept
        // list, just as a 500 does.
        backend.defaultReply = {200, R"({"data":"not a list"})"};
        World w(backend.baseUrl());
        w.persist({server(2, "DE", 100)});
        QVERIFY(w.servers().isEmpty());
        // A fallback that filters down to nothing is still data, not an error; only a missing kept
        // list gives an error, as the next test shows.
        QVERIFY(w.container.read(serversProvider).hasData());
        QVERIFY(w.servers().isEmpty());
    }

    void offlineWithNothingKeptIsAnError()
    {
        vesk::test::ScriptedBackend backend;
        backend.defaultReply = {503, QByteArray()};
        World w(backend.baseUrl());
        QVERIFY_THROWS_EXCEPTION(ApiException, w.servers());
        QVERIFY(w.container.read(serversProvider).hasError());
    }

    void emptyCatalogueIsNotKept()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("GET /api/free/servers", 200, R"({"data":[]})");
        World w(backend.baseUrl());
        w.persist({server(1, "KE", 1)});
        // A valid empty reply is believed: the provider gives an empty list and does not fall back
        // to the kept server 1.
        QVERIFY(w.servers().isEmpty());
        QCOMPARE(ids(*ServerCacheService(w.prefs).read()), QList<qint64> {1}); // untouched
    }

    void signingInAndOutSwitchesTheCatalogue()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("GET /api/free/servers", 200, dataList({serverJson(1, "KE", 1, 10)}));
        backend.on("GET /api/servers", 200, dataList({serverJson(1, "KE", 1, 10), serverJson(2, "NL", 1, 10)}));
        backend.on("POST /api/auth/login", 200, kLogin);
        World w(backend.baseUrl());
        QList<QList<qint64>> seen;
        auto subscription = w.container.listen(
            serversProvider,
            [&](const AsyncValue<QList<Server>> *, const AsyncValue<QList<Server>> &v) {
                // Loading and error states also reach the listener; only lists are recorded, so
                // seen holds one entry for each catalogue delivered.
                if (v.hasData())
                    seen << ids(*v.value());
            },
            true);
        // The signed-out catalogue has to arrive before the login; it also makes sure seen is not
        // empty when last() is called below.
        QTRY_COMPARE(seen.size(), 1);
        awaitTask(w.container.notifier(authStateProvider).login(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        // Server 2 exists only in the reply of /api/servers, so its arrival proves that the login
        // alone made the provider fetch again from the other address.
        QTRY_COMPARE(seen.last(), (QList<qint64> {1, 2}));
        awaitTask(w.container.notifier(authStateProvider).logout());
        QTRY_COMPARE(seen.last(), QList<qint64> {1});
    }

    void recommendedServer()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("GET /api/servers/recommended", 200, "{\"data\":" + serverJson(4, "DE", 10, 10) + "}");
        World w(backend.baseUrl());
        QCOMPARE(awaitTask(w.container.future(recommendedServerProvider)).has_value(), false); // full: none

        backend.on("GET /api/servers/recommended", 200, "{\"data\":" + serverJson(4, "DE", 1, 10) + "}");
        // The new script has no effect on a result already computed; invalidating makes the next
        // future() ask the backend again.
        w.container.invalidate(recommendedServerProvider);
        QCOMPARE(awaitTask(w.container.future(recommendedServerProvider))->id, 4);

        backend.on("GET /api/servers/recommended", 401, R"({"message":"Please sign in"})");
        w.container.invalidate(recommendedServerProvider);
        // A failed recommendation reaches the caller as an exception, unlike the free server
        // below, where a failure reads as no server.
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(w.container.future(recommendedServerProvider)));
    }

    void freeServer()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("GET /api/free/server", 200, "{\"server\":" + serverJson(6, "SG", 1, 10) + "}");
        backend.on("POST /api/auth/login", 200, kLogin);
        World w(backend.baseUrl());
        QCOMPARE(awaitTask(w.container.future(freeServerProvider))->id, 6);

        backend.on("GET /api/free/server", 500, QByteArray());
        w.container.invalidate(freeServerProvider);
        QCOMPARE(awaitTask(w.container.future(freeServerProvider)).has_value(), false); // a failure is none

        awaitTask(w.container.notifier(authStateProvider).login(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        // Counted after the login, so that the login's own requests are not mistaken for a
        // free-server request.
        const int before = backend.requests.size();
        QCOMPARE(awaitTask(w.container.future(freeServerProvider)).has_value(), false);
        QCOMPARE(backend.requests.size(), before); // signed in: no request
    }

    void freeCatalogueOfTheReferenceBackend()
    {
        vesk::test::BackendProcess backend;
        World w(backend.baseUrl());
        const QList<Server> servers = w.servers();
        QVERIFY(servers.size() >= 5);
        for (const Server &s : servers)
            QVERIFY(s.isAvailable() && !s.is_premium_only);
        // Holds only while the backend's free list has a server in at least one of the countries
        // that are picked from.
        QVERIFY(!_pickRepresentatives(servers).isEmpty());
        QVERIFY(awaitTask(w.container.future(freeServerProvider)).has_value());
    }

    void representatives_data()
    {
        QTest::addColumn<QList<Server>>("servers");
        QTest::addColumn<QList<qint64>>("picked");
        // The United States come first with server 3, whose load of 10 beats 50, then Germany,
        // then Singapore, whatever the input order. Kenya is left out even at load 0.
        QTest::newRow("one per country, fixed order") << QList<Server> {server(1, "SG", 5), server(2, "US", 50),
            server(3, "US", 10), server(4, "DE", 5), server(5, "KE", 0)}
                                                      << QList<qint64> {3, 4, 1};
        // The three spellings form one country, so a single server is picked, the one with load
        // 10.
        QTest::newRow("codes in any case count")
            << QList<Server> {server(1, "us", 30), server(2, "US", 20), server(3, "Us", 10)} << QList<qint64> {3};
        QTest::newRow("equal load keeps catalogue order")
            << QList<Server> {server(7, "GB", 10), server(8, "GB", 10)} << QList<qint64> {7};
        QTest::newRow("none of the five") << QList<Server> {server(1, "KE", 1), server(2, "NG", 1)} << QList<qint64> {};
    }

    void representatives()
    {
        QFETCH(QList<Server>, servers);
        QFETCH(QList<qint64>, picked);
        QCOMPARE(ids(_pickRepresentatives(servers)), picked);
    }

    // Each grade starts at its lower bound: 40 is already Excellent, 70 Good and 90 Busy, while
    // 39.9 and 89.99 still belong to the grade below.
    void grades_data()
    {
        QTest::addColumn<double>("load");
        QTest::addColumn<QString>("label");
        QTest::addColumn<uint>("color");
        QTest::newRow("0") << 0.0 << "Optimal" << 0xFF10B981u;
        QTest::newRow("39.9") << 39.9 << "Optimal" << 0xFF10B981u;
        QTest::newRow("40") << 40.0 << "Excellent" << 0xFF34D399u;
        QTest::newRow("70") << 70.0 << "Good" << 0xFFF59E0Bu;
        QTest::newRow("89.99") << 89.99 << "Good" << 0xFFF59E0Bu;
        QTest::newRow("90") << 90.0 << "Busy" << 0xFFEF4444u;
        QTest::newRow("100") << 100.0 << "Busy" << 0xFFEF4444u;
    }

    void grades()
    {
        QFETCH(double, load);
        QFETCH(QString, label);
        QFETCH(uint, color);
        QCOMPARE(serverQualityFor(load), (ServerQuality {label, color}));
    }

    void settableCells()
    {
        // A bare container without overrides is enough, as these cells are set and read back
        // without a backend.
        ProviderContainer container;
        QCOMPARE(container.read(homeTabIndexProvider), 0);
        container.set(homeTabIndexProvider, 2);
        QCOMPARE(container.read(homeTabIndexProvider), 2);
        QVERIFY(!container.read(selectedServerProvider));
        container.set(selectedServerProvider, std::optional<Server>(server(3, "KE", 1)));
        QCOMPARE(container.read(selectedServerProvider)->id, 3);
    }
};

// No test here needs a window or clipboard, so a core application without a display will do.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
