/*
 * Opens and ends free sessions over HTTP and checks each effect twice where it can: in the reply,
 * and in the peer counts or rows the backend keeps. A grant's reply yields its token and lease
 * address, which later calls use to end the session or find its row. Instead of waiting an hour,
 * tests rewrite ends_at in the backend's database and leave the rest to its sweep. Each test
 * starts its own backend, so seeded counts such as 180 peers on server 1 hold at the start, and
 * sessions opened earlier in a test count towards its later checks.
 */
#include "support/backend_process.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

using namespace vesk::test;

// Free sessions and device favourites against hostile callers: a flood from
// one address, sessions that outlive their cap, and a second user of the
// machine who knows the device id (the machine id) but none of its secrets.
namespace {

// Twelve random hex digits make each device id new. A repeated id would run into the limits kept
// for one device, which most tests here want out of the way. The prefix shows which test a row
// came from.
QString unique(const char *prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// Runs statements on the backend's own SQLite file, beside the running
// backend (it uses WAL, so both may write).
QVariant sql(const QString &databasePath, const QString &statement, const QVariantList &binds = {})
{
    // A random name keeps this connection from replacing another in Qt's list for the whole
    // process.
    const QString name = QUuid::createUuid().toString();
    // Stays an invalid QVariant when the statement yields no row, as with an UPDATE.
    QVariant first;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        // Even with WAL, SQLite lets one connection write at a time. This makes a statement wait
        // up to five seconds for the backend's own write instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // Throws, because a failure passed over in silence would read as a count of 0, which
        // several tests expect.
        if (!db.open())
            throw std::runtime_error("cannot open the backend's database");
        QSqlQuery query(db);
        query.prepare(statement);
        // Values fill the question marks in the order given.
        for (const QVariant &value : binds)
            query.addBindValue(value);
        if (!query.exec())
            throw std::runtime_error("query failed: " + statement.toStdString());
        if (query.next())
            first = query.value(0);
    }
    // Must come after the block, once db and query are gone; Qt warns about a connection still in
    // use otherwise.
    QSqlDatabase::removeDatabase(name);
    return first;
}

// Table and condition are pasted into the text, because SQL placeholders can stand for values
// only. Anything that varies belongs in binds. A condition of "1" counts the whole table.
qint64 rowsOf(const QString &databasePath, const QString &table, const QString &where, const QVariantList &binds)
{
    return sql(databasePath, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where), binds).toLongLong();
}

// A reply without data gives an empty object, so a refusal has an empty token and not an error.
QJsonObject grantData(const JsonReply &reply)
{
    return reply.body.value(QStringLiteral("data")).toObject();
}

QString tokenOf(const JsonReply &reply)
{
    return grantData(reply).value(QStringLiteral("session_token")).toString();
}

QString addressOf(const JsonReply &reply)
{
    return grantData(reply)
        .value(QStringLiteral("config"))
        .toString()
        .section(QStringLiteral("Address = "), 1)
        .section(u'\n', 0, 0)
        .chopped(3);
}

// Reads the public server list, so it shows what clients are told. -1 means the server is not
// listed, which keeps it apart from a listed server with 0 peers.
int currentPeers(JsonHttp &http, int serverId)
{
    for (const QJsonValue &server :
        http.get(QStringLiteral("/free/servers")).body.value(QStringLiteral("data")).toArray()) {
        if (server.toObject().value(QStringLiteral("id")).toInt() == serverId)
            return server.toObject().value(QStringLiteral("current_peers")).toInt();
    }
    return -1;
}

// Fields in extra are added last and replace defaults of the same name, so a test can add a
// device_key or session_token, or override any field.
JsonReply freeConnect(JsonHttp &http, const QString &deviceId, int serverId, const QJsonObject &extra = {})
{
    QJsonObject body {{QStringLiteral("device_id"), deviceId}, {QStringLiteral("server_id"), serverId},
        {QStringLiteral("device_name"), QStringLiteral("Desk (Debian 12)")},
        {QStringLiteral("device_type"), QStringLiteral("linux")}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        body.insert(it.key(), it.value());
    return http.post(QStringLiteral("/free/connect"), body);
}

// Tests also use this to ask whether a session exists: 404 means it is gone. A 200 ends the
// session, so such a check belongs after those that still need it.
JsonReply freeDisconnect(JsonHttp &http, const QString &token)
{
    return http.post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), token}});
}

// A failed check returns from this helper alone; the failure is recorded, but the calling test
// runs on. A fraction such as 1.5 fails the comparison with its integer value, and 0 fails the
// lower bound.
void verifyTooMany(const JsonReply &reply)
{
    QCOMPARE(reply.status, 429);
    QVERIFY(!reply.body.value(QStringLiteral("message")).toString().isEmpty());
    const QJsonValue retry = reply.body.value(QStringLiteral("retry_after"));
    QVERIFY2(retry.isDouble() && retry.toDouble() == double(retry.toInteger()) && retry.toInteger() >= 1,
        reply.raw.constData());
}

} // namespace

// The slots fall into two groups: limits the server enforces on its own, and what a caller who
// knows a device id can and cannot do with it.
class TestBackendFree : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // ----- the server holds the limits -----

    void floodFromOneAddressIsRefusedAndLeavesPremiumRoom_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Chooses between one id for the whole flood and a new id for each try.
        QTest::addColumn<bool>("sameDevice");
        // US East: 180 seeded, 500 max; 37 % lets free sessions up to 185.
        QTest::newRow("random device ids") << QStringList {QStringLiteral("--free-grants-per-minute"),
            QStringLiteral("20"), QStringLiteral("--free-load-percent"), QStringLiteral("37")}
                                           << false;
        // Sessions per device are set to 0 so that the number of open sessions does not end this
        // row first; the grants per minute should. Four lies below the five free places, so the
        // refusal can come before the server is full.
        QTest::newRow("one device id") << QStringList {QStringLiteral("--free-device-grants-per-minute"),
            QStringLiteral("4"), QStringLiteral("--free-sessions-per-device"), QStringLiteral("0"),
            QStringLiteral("--free-load-percent"), QStringLiteral("37")}
                                       << true;
    }

    void floodFromOneAddressIsRefusedAndLeavesPremiumRoom()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, sameDevice);
        // The premium account that signs in at the end comes from the demo seed, so this switch is
        // added to both rows.
        BackendProcess backend(arguments + QStringList {QStringLiteral("--seed-demo")});
        JsonHttp http(backend.baseUrl());
        const QString device = unique("flood-");

        QSet<int> statuses;
        JsonReply last;
        int granted = 0;
        // Goes on past a 503, because a full server is not yet the refusal this test is after.
        // Forty tries bound the loop if no 429 ever comes.
        for (int i = 0; i < 40 && last.status != 429; ++i) {
            last = freeConnect(http, sameDevice ? device : unique("flood-"), 1);
            statuses.insert(last.status);
            granted += last.status == 200 ? 1 : 0;
        }
        verifyTooMany(last);
        // Free sessions may fill 185 - 180 = 5 places at most. At least one grant shows that the
        // flood was not refused from the start.
        QVERIFY(granted >= 1 && granted <= 5);
        // Removing the three expected statuses must leave nothing, so a single 500 among the tries
        // fails the test.
        QVERIFY2((statuses - QSet<int> {200, 503, 429}).isEmpty(), "only grants, a full server and refusals");
        // Tries that were refused must not leave a peer behind: five grants make 185, however many
        // tries followed.
        QCOMPARE(currentPeers(http, 1), 180 + granted);

        // Premium keeps its room on the server the flood went for.
        const auto login = http.post(QStringLiteral("/auth/login"),
            {{QStringLiteral("email"), QStringLiteral("premium@veskvpn.test")},
                {QStringLiteral("password"), QStringLiteral("demo-password")}});
        QCOMPARE(login.status, 200);
        // The same server the flood went for, reached with a bearer token. The 201 shows that the
        // free share does not hold back signed-in peers.
        const auto peer = http.post(QStringLiteral("/peers"),
            {{QStringLiteral("server_id"), 1}, {QStringLiteral("device_name"), QStringLiteral("premium")},
                {QStringLiteral("protocol"), QStringLiteral("wireguard")}},
            login.body.value(QStringLiteral("bearer_token")).toString());
        QCOMPARE(peer.status, 201);
    }

    void freeSessionsKeepAShareOfTheServerForPremium()
    {
        // Singapore: 140 seeded, 500 max; 30 % is 150, so ten free places.
        BackendProcess backend({QStringLiteral("--free-load-percent"), QStringLiteral("30"),
            QStringLiteral("--free-grants-per-minute"), QStringLiteral("0")});
        JsonHttp http(backend.baseUrl());
        // Each try uses a new device id and the limit per minute is off, so the server's share is
        // what the eleventh session runs into.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(freeConnect(http, unique("share-"), 6).status, 200);
        const auto full = freeConnect(http, unique("share-"), 6);
        QCOMPARE(full.status, 503);
        QVERIFY(!full.body.value(QStringLiteral("message")).toString().isEmpty());
        // The refused session added no peer; otherwise this would read 151.
        QCOMPARE(currentPeers(http, 6), 150);
        // A signed-out client is not sent there any more.
        QVERIFY(http.get(QStringLiteral("/servers/recommended"))
                    .body.value(QStringLiteral("data"))
                    .toObject()
                    .value(QStringLiteral("id"))
                    .toInt()
            != 6);
    }

    void sessionPastItsCapAndGraceIsEnded()
    {
        BackendProcess backend({QStringLiteral("--free-grace-seconds"), QStringLiteral("1"),
            QStringLiteral("--free-sweep-seconds"), QStringLiteral("1")});
        JsonHttp http(backend.baseUrl());
        // The backend is new, so this is the one row in free_sessions, and the statements below
        // can do without a WHERE.
        const auto grant = freeConnect(http, unique("capped-"), 4);
        QCOMPARE(grant.status, 200);
        const QString db = backend.databasePath();
        // Token and address are taken from the reply now, because the row they belong to is about
        // to vanish.
        const QString token = tokenOf(grant);
        const QString address = addressOf(grant);

        // The session ends at its cap (60 minutes by default).
        const QDateTime created = QDateTime::fromString(
            sql(db, QStringLiteral("SELECT created_at FROM free_sessions")).toString(), Qt::ISODateWithMs);
        const QDateTime ends = QDateTime::fromString(
            sql(db, QStringLiteral("SELECT ends_at FROM free_sessions")).toString(), Qt::ISODateWithMs);
        // Exactly 3600 seconds, so both times must come from one reading of the clock.
        QCOMPARE(created.secsTo(ends), 60 * 60);
        // Ties the stored time to the real one: a cap of the right length counted from a wrong
        // start would pass the check above.
        QVERIFY(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // The cap reached: moved back, as if the hour had passed.
        sql(db, QStringLiteral("UPDATE free_sessions SET ends_at = ?"),
            {QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODateWithMs)});
        // Five seconds past the end is beyond the grace of one, so the next sweep should remove
        // the lease. Sweeps run each second; ten seconds leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(
            rowsOf(db, QStringLiteral("leases"), QStringLiteral("server_id = 4 AND address = ?"), {address}), 0, 10000);
        QCOMPARE(rowsOf(db, QStringLiteral("free_sessions"), QStringLiteral("1"), {}), 0);
        // Server 4 is back at its seeded count of 90, so the place is free again.
        QCOMPARE(currentPeers(http, 4), 90);
        QCOMPARE(freeDisconnect(http, token).status, 404);
    }

    void sessionWithinItsGraceStays()
    {
        BackendProcess backend({QStringLiteral("--free-grace-seconds"), QStringLiteral("600"),
            QStringLiteral("--free-sweep-seconds"), QStringLiteral("1")});
        JsonHttp http(backend.baseUrl());
        const auto grant = freeConnect(http, unique("grace-"), 4);
        QCOMPARE(grant.status, 200);
        // The same step back of five seconds as in the test before, but the grace is 600 here, so
        // the session must survive.
        sql(backend.databasePath(), QStringLiteral("UPDATE free_sessions SET ends_at = ?"),
            {QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::ISODateWithMs)});
        QTest::qWait(2500); // two sweeps
        // A 200 shows the session was still there to be ended; after its removal this would be a
        // 404.
        QCOMPARE(freeDisconnect(http, tokenOf(grant)).status, 200);
    }

    void sessionsThatRanOutWhileDownAreEndedAtStart()
    {
        // Declared before the backend so that it outlives it: the directory is deleted when this
        // object goes, and it must keep the database across stop and start.
        const QTemporaryDir dir;
        // Sweeps an hour apart: only the start's sweep can end anything.
        BackendProcess backend({QStringLiteral("--free-sweep-seconds"), QStringLiteral("3600"),
                                   QStringLiteral("--free-grace-seconds"), QStringLiteral("60")},
            dir.path());
        JsonHttp before(backend.baseUrl());
        const auto ranOut = freeConnect(before, unique("ran-out-"), 4);
        const auto running = freeConnect(before, unique("running-"), 4);
        QCOMPARE(ranOut.status, 200);
        QCOMPARE(running.status, 200);
        backend.stop();
        // The lease address picks out one of the two sessions. With a grace of 60 seconds, an end
        // 61 seconds ago is already past it, while the other session keeps its full time.
        sql(backend.databasePath(), QStringLiteral("UPDATE free_sessions SET ends_at = ? WHERE lease_address = ?"),
            {QDateTime::currentDateTimeUtc().addSecs(-61).toString(Qt::ISODateWithMs), addressOf(ranOut)});

        backend.start();
        const QString db = backend.databasePath();
        // Checked without waiting, so the sweep must be finished by the time start returns.
        QCOMPARE(rowsOf(db, QStringLiteral("leases"), QStringLiteral("address = ?"), {addressOf(ranOut)}), 0);
        // The counterpart: clearing everything at start would pass the line above but fail here.
        QCOMPARE(rowsOf(db, QStringLiteral("leases"), QStringLiteral("address = ?"), {addressOf(running)}), 1);
        JsonHttp after(backend.baseUrl());
        QCOMPARE(freeDisconnect(after, tokenOf(ranOut)).status, 404);
        QCOMPARE(freeDisconnect(after, tokenOf(running)).status, 200);
    }

    // ----- the device id is no secret -----

    void anotherCallerCannotTakeOverOrEndAFreeSession()
    {
        BackendProcess backend;
        JsonHttp http(backend.baseUrl());
        const QString machineId = unique("machine-");
        const QJsonObject key {{QStringLiteral("device_key"), QStringLiteral("owner-key-0123456789")}};
        // Taken before any session is opened, so the counts below are relative and need no seeded
        // number.
        const int base = currentPeers(http, 4);
        // Gives 1 while the grant's lease is in the table and 0 once it has gone.
        const auto leaseKept = [&](const JsonReply &grant) {
            return rowsOf(
                backend.databasePath(), QStringLiteral("leases"), QStringLiteral("address = ?"), {addressOf(grant)});
        };

        const auto owner = freeConnect(http, machineId, 4, key);
        QCOMPARE(owner.status, 200);
        // Knowing the id buys sessions of one's own, never the owner's.
        const auto guessed = freeConnect(http, machineId, 4,
            {{QStringLiteral("device_key"), QStringLiteral("guessed-key-0123456789")},
                {QStringLiteral("session_token"), QStringLiteral("guessed-token")}});
        // A token nobody holds is no error; the caller gets a new session beside the owner's.
        QCOMPARE(guessed.status, 200);
        QList<JsonReply> keyless;
        // Two sessions without a key are allowed by default, and the third is refused below.
        for (int i = 0; i < 2; ++i) {
            keyless << freeConnect(http, machineId, 4);
            QCOMPARE(keyless.last().status, 200);
        }
        verifyTooMany(freeConnect(http, machineId, 4)); // the device's limit for callers without a key
        // The made-up token was not taken on as the name of the new session either.
        QCOMPARE(freeDisconnect(http, QStringLiteral("guessed-token")).status, 404);
        QCOMPARE(leaseKept(owner), 1);
        // Owner, guessed and two without a key make four; the refused one left nothing.
        QCOMPARE(currentPeers(http, 4), base + 4);

        // The device itself reconnects with its token, and, having lost the
        // token, with its device key; either replaces its own session.
        const auto byToken = freeConnect(http, machineId, 4, {{QStringLiteral("session_token"), tokenOf(owner)}});
        QCOMPARE(byToken.status, 200);
        // A reconnect gives out a new token, and the old one stops working at once.
        QCOMPARE(freeDisconnect(http, tokenOf(owner)).status, 404);
        // The session it replaces was opened with a token and no key, so the key given at the
        // first connect must have stayed with it.
        const auto byKey = freeConnect(http, machineId, 4, key);
        QCOMPARE(byKey.status, 200);
        QCOMPARE(freeDisconnect(http, tokenOf(byToken)).status, 404);
        // Still four after two reconnects: each one took the place of its predecessor instead of
        // adding a session.
        QCOMPARE(currentPeers(http, 4), base + 4);

        // Ends the four sessions that remain. A 200 for each shows that none was lost on the way,
        // and the count then returns to its start.
        for (const JsonReply &grant : keyless + QList<JsonReply> {guessed, byKey})
            QCOMPARE(freeDisconnect(http, tokenOf(grant)).status, 200);
        QCOMPARE(currentPeers(http, 4), base);
    }

    void deviceFavouritesNeedTheDeviceKey()
    {
        BackendProcess backend;
        JsonHttp http(backend.baseUrl());
        const QString machineId = unique("machine-");
        const QString ownerKey = QStringLiteral("owner-key-0123456789");
        const QString strangerKey = QStringLiteral("stranger-key-0123456789");
        // Values go into the address unescaped, which works because these ids and keys consist of
        // letters, digits and hyphens.
        const auto favourites = [&](const QString &key) {
            return http.get(QStringLiteral("/favourites?device_id=%1&device_key=%2").arg(machineId, key));
        };
        for (int server : {3, 4})
            QCOMPARE(http.post(QStringLiteral("/favourites"),
                             {{QStringLiteral("device_id"), machineId}, {QStringLiteral("device_key"), ownerKey},
                                 {QStringLiteral("server_id"), server}})
                         .status,
                200);

        // The id alone opens nothing; another key is another device.
        QCOMPARE(http.get(QStringLiteral("/favourites?device_id=") + machineId).status, 401);
        // Without a key the request is refused outright, unlike the one with another key further
        // down.
        QCOMPARE(http.call("DELETE", QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), machineId}, {QStringLiteral("server_id"), 3}})
                     .status,
            401);
        // A stranger's key gets an empty list and no error, so the answer does not reveal that the
        // device has favourites under another key.
        QCOMPARE(favourites(strangerKey).body.value(QStringLiteral("data")).toArray(), QJsonArray {});
        // Answered with 200 although this key has no such favourite. That the owner's entry is
        // untouched is shown by the list read after the merge attempts.
        QCOMPARE(http.call("DELETE", QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), machineId}, {QStringLiteral("device_key"), strangerKey},
                             {QStringLiteral("server_id"), 3}})
                     .status,
            200);
        // Merging needs an account, so one is registered and verified here to get a bearer token.
        const QString email = unique("fav-") + QStringLiteral("@example.com");
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("s3cret-pass")}})
                .status,
            201);
        const auto verified = http.post(QStringLiteral("/auth/verify-otp"),
            {{QStringLiteral("email"), email}, {QStringLiteral("code"), http.outboxCode(email)}});
        const QString bearer = verified.body.value(QStringLiteral("bearer_token")).toString();
        QVERIFY(!bearer.isEmpty());
        // The bearer token says who the user is but does not prove which device is asking, so the
        // id without its key is still refused.
        QCOMPARE(
            http.post(QStringLiteral("/favourites/merge"), {{QStringLiteral("device_id"), machineId}}, bearer).status,
            401);
        const auto strangerMerge = http.post(QStringLiteral("/favourites/merge"),
            {{QStringLiteral("device_id"), machineId}, {QStringLiteral("device_key"), strangerKey}}, bearer);
        QCOMPARE(strangerMerge.status, 200);
        QCOMPARE(strangerMerge.body.value(QStringLiteral("merged")).toInt(), 0);
        // Covers the stranger's delete and merge together: both favourites are still there, in the
        // order they were added. The extra brackets keep the comma in the braces from splitting
        // the macro's arguments.
        QCOMPARE(favourites(ownerKey).body.value(QStringLiteral("data")).toArray(), (QJsonArray {3, 4}));

        // The device itself still merges its own.
        const auto merged = http.post(QStringLiteral("/favourites/merge"),
            {{QStringLiteral("device_id"), machineId}, {QStringLiteral("device_key"), ownerKey}}, bearer);
        // Both favourites go over to the account, and the device's own list is empty afterwards: a
        // merge moves entries, it does not copy them.
        QCOMPARE(merged.body.value(QStringLiteral("merged")).toInt(), 2);
        QCOMPARE(favourites(ownerKey).body.value(QStringLiteral("data")).toArray(), QJsonArray {});
    }
};

// Supplies main without a GUI; the generated .moc file follows because the test class is declared
// in this .cpp.
QTEST_GUILESS_MAIN(TestBackendFree)
#include "tst_backend_free.moc"
