/*
 * Feeds damaged API requests to a backend and checks its answers and its stored rows. The
 * in-process test picks a well-formed seed request, has mutate() spoil its body or path, passes
 * the result to Backend::handle() and, when the answer is a refusal, compares the row counts from
 * before and after. One seeded generator drives all these choices, so the sequence of draws
 * decides every request. The other test needs a real connection to break off, so it talks to a
 * separate backend process over TCP.
 */
#include "backend.h"
#include "crypto/crypto.h"
#include "support/backend_process.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk::backend;

// Generated hostile requests straight into the request handler: every one
// gets a JSON answer, none crashes, and a refused one changes nothing.
namespace {

struct Seed
{
    QByteArray method;
    QString path;
    QJsonObject body;
};

// Built once, on the first call, and handed out by reference. The order counts: entries are picked
// by index from a fixed random sequence, so inserting or moving one changes the requests a run
// produces.
const QList<Seed> &seeds()
{
    static const QList<Seed> list {
        {"POST", QStringLiteral("/api/auth/register"),
            {{QStringLiteral("email"), QStringLiteral("fuzz@example.com")},
                {QStringLiteral("password"), QStringLiteral("longpassword")}}},
        {"POST", QStringLiteral("/api/auth/login"),
            {{QStringLiteral("email"), QStringLiteral("demo@veskvpn.test")},
                {QStringLiteral("password"), QStringLiteral("x")}}},
        {"POST", QStringLiteral("/api/auth/verify-otp"),
            {{QStringLiteral("email"), QStringLiteral("a@b.co")}, {QStringLiteral("code"), QStringLiteral("1234")}}},
        {"POST", QStringLiteral("/api/auth/resend-otp"),
            {{QStringLiteral("type"), QStringLiteral("registration")},
                {QStringLiteral("email"), QStringLiteral("a@b.co")}}},
        {"POST", QStringLiteral("/api/auth/recover"), {{QStringLiteral("email"), QStringLiteral("a@b.co")}}},
        {"POST", QStringLiteral("/api/activate"), {{QStringLiteral("token"), QStringLiteral("VESK-AAAA-BBBB-CCCC")}}},
        {"POST", QStringLiteral("/api/token/devices/remove"),
            {{QStringLiteral("token"), QStringLiteral("VESK-AAAA-BBBB-CCCC")}, {QStringLiteral("device_id"), 1}}},
        {"POST", QStringLiteral("/api/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("d")}, {QStringLiteral("server_id"), 1}}},
        {"POST", QStringLiteral("/api/free/disconnect"), {{QStringLiteral("session_token"), QStringLiteral("t")}}},
        {"POST", QStringLiteral("/api/favourites"),
            {{QStringLiteral("device_id"), QStringLiteral("d")}, {QStringLiteral("server_id"), 3}}},
        {"DELETE", QStringLiteral("/api/favourites"),
            {{QStringLiteral("device_id"), QStringLiteral("d")}, {QStringLiteral("server_id"), 3}}},
        {"POST", QStringLiteral("/api/peers"),
            {{QStringLiteral("server_id"), 1}, {QStringLiteral("protocol"), QStringLiteral("wireguard")}}},
        {"GET", QStringLiteral("/api/peers/1/wireguard-config"), {}},
        {"POST", QStringLiteral("/api/chat"), {{QStringLiteral("message"), QStringLiteral("hi")}}},
    };
    return list;
}

QJsonValue hostileValue(QRandomGenerator &random)
{
    switch (random.bounded(10)) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return true;
    case 2:
        return -1;
    case 3:
        return 1e300;
    case 4:
        return 0.5;
    case 5:
        // The upper bound is exclusive, so this is 1 to 399 characters; each takes two bytes in
        // UTF-8, which makes at most 798 bytes.
        return QString(random.bounded(1, 400), QChar(u'\u00e9'));
    case 6:
        return QJsonArray {1, QStringLiteral("two"), QJsonObject {}};
    case 7:
        return QJsonObject {{QStringLiteral("$ne"), 1}};
    case 8:
        return QStringLiteral("' OR '1'='1");
    default:
        // QStringLiteral takes its length from the array, so the trailing NUL is part of the
        // string and does not end it.
        return QStringLiteral("../../etc/passwd\u0000");
    }
}

// Returns the body to send and sets path, which stays the seed's own except in the last case.
// Edits go to a copy, as the seed is shared by later rounds. The result can still be a valid
// request, so a caller cannot count on a refusal.
QByteArray mutate(const Seed &seed, QRandomGenerator &random, QString &path)
{
    QJsonObject body = seed.body;
    const QStringList keys = body.keys();
    path = seed.path;
    QByteArray bytes;
    switch (random.bounded(6)) {
    case 0: // a field of the wrong type
        // The GET seed has no fields, and an empty list has no valid index for at().
        if (!keys.isEmpty())
            body.insert(keys.at(random.bounded(keys.size())), hostileValue(random));
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        break;
    case 1: // a field missing
        if (!keys.isEmpty())
            body.remove(keys.at(random.bounded(keys.size())));
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        break;
    case 2: { // flipped bytes
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // Positions are drawn independently, so one byte may be hit twice. Any value from 0 to 255
        // can land, which may break the UTF-8 as well as the JSON.
        for (int i = 0; i < 3 && !bytes.isEmpty(); ++i)
            bytes[random.bounded(bytes.size())] = static_cast<char>(random.bounded(256));
        break;
    }
    case 3: // cut short
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        // bounded() excludes its limit, so the + 1 lets the whole body survive too: 10 bytes are
        // cut to anything from 0 to 10.
        bytes.truncate(random.bounded(bytes.size() + 1));
        break;
    case 4: // deep nesting
        // The two counts are drawn apart, so the brackets seldom balance: 2000 opening and 500
        // closing ones leave 1500 arrays open.
        bytes = QByteArray(random.bounded(1, 3000), '[') + QByteArray(random.bounded(1, 3000), ']');
        break;
    default: // a strange path
        path = seed.path
            + QStringLiteral("/%1").arg(
                random.bounded(5) == 0 ? QStringLiteral("..") : QString::number(random.generate()));
        bytes = QJsonDocument(body).toJson(QJsonDocument::Compact);
        break;
    }
    return bytes;
}

// Adds up the row counts of seven tables as a cheap fingerprint of the stored state. It sees rows
// added or removed, not a column changed in place.
qint64 totalRows(Database &db)
{
    qint64 total = 0;
    // Table names cannot be bound as SQL parameters, so these literals go in through arg().
    // COUNT(*) yields a row even for an empty table.
    for (const char *table :
        {"users", "bearer_tokens", "one_time_codes", "leases", "peers", "free_sessions", "favourites"})
        total
            += db.one(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)))->value(0).toLongLong();
    return total;
}

} // namespace

class TestBackendFuzz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(Crypto::initialize()); }

    void generatedHostileRequests()
    {
        // Declared before the backend so that it is destroyed after it; the directory must outlast
        // the backend using it.
        QTemporaryDir dir;
        BackendOptions options;
        options.dataDir = dir.path();
        options.devOutbox = true;
        Backend backend(options);
        QRandomGenerator random(20261214); // fixed: a failure can be replayed
        for (int i = 0; i < 3000; ++i) {
            const Seed &seed = seeds().at(random.bounded(seeds().size()));
            QString path;
            const QByteArray body = mutate(seed, random, path);
            // Taken anew for each request, because an accepted one may add or remove rows.
            const qint64 before = totalRows(backend.database());
            const ApiResponse response = backend.handle(seed.method, path, {}, {}, body);
            QVERIFY2(response.status >= 200 && response.status < 600, qPrintable(QString::number(response.status)));
            QVERIFY(response.status != 500); // nothing reaches the catch-all
            if (response.status >= 400) {
                QVERIFY2(response.body.value(QStringLiteral("message")).isString(), body.constData());
                QCOMPARE(totalRows(backend.database()), before);
            }
        }
    }

    void clientLeavingMidRequestLosesNothing()
    {
        vesk::test::BackendProcess backend;
        const QUrl url(backend.baseUrl());
        vesk::test::JsonHttp http(backend.baseUrl());
        const auto created = http.post(QStringLiteral("/favourites"),
            {{QStringLiteral("device_id"), QStringLiteral("stay")},
                {QStringLiteral("device_key"), QStringLiteral("stay-key-0123456789")},
                {QStringLiteral("server_id"), 3}});
        QCOMPARE(created.status, 200);

        QTcpSocket socket;
        socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
        QVERIFY(socket.waitForConnected(5000));
        // Announces 200 body bytes but sends 55, so 145 are still due when the client goes.
        socket.write("POST /api/favourites HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                     "Content-Length: 200\r\n\r\n{\"device_id\":\"stay\",\"device_key\":\"stay-key-0123456789\",");
        QVERIFY(socket.waitForBytesWritten(5000));
        // Closes at once and discards unsent data, so the write has to be finished first.
        socket.abort();
        // The backend is another process and needs a moment to notice the disconnect.
        QTest::qWait(200);

        QVERIFY(backend.isRunning());
        // The fragment names the same device, so the list must hold the earlier favourite and
        // nothing more.
        QCOMPARE(http.get(QStringLiteral("/favourites?device_id=stay&device_key=stay-key-0123456789"))
                     .body.value(QStringLiteral("data"))
                     .toArray(),
            QJsonArray {3});
    }
};

QTEST_GUILESS_MAIN(TestBackendFuzz)
#include "tst_backend_fuzz.moc"
