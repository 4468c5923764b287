#include "crypto/crypto.h"
#include "support/backend_process.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

using namespace vesk::test;
using vesk::backend::Crypto;

namespace {

// What a test needs to act as a signed-in user. The bearer goes with requests that need an
// account, while accessToken is the VESK-… text that is exchanged at /activate and given back by
// recovery.
struct Account
{
    QString email;
    QString bearer;
    QString accessToken;
    qint64 id = 0;
};

// The tests share a database, and registering an address twice gives 409, so each account needs
// its own. Id128 gives 32 lower-case hex digits without braces or dashes, of which the first ten
// are used.
QString uniqueEmail()
{
    return QStringLiteral("user-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
}

// Takes an account through registration and confirmation and returns its tokens. The default
// argument is evaluated at each call, so two calls without an address make two accounts. Failures
// are thrown because QCOMPARE would leave just this helper with a plain return, which does not fit
// a function that returns an Account.
Account registerAndVerify(JsonHttp &http, const QString &email = uniqueEmail())
{
    const auto registered = http.post(QStringLiteral("/auth/register"),
        {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("s3cret-pass")}});
    if (registered.status != 201)
        throw std::runtime_error("register failed: " + registered.raw.toStdString());
    // The code comes from the outbox while the request is being put together, so registration has
    // to be finished by then.
    const auto verified = http.post(QStringLiteral("/auth/verify-otp"),
        {{QStringLiteral("email"), email}, {QStringLiteral("code"), http.outboxCode(email)}});
    if (verified.status != 200)
        throw std::runtime_error("verify failed: " + verified.raw.toStdString());
    return {email, verified.body.value(QStringLiteral("bearer_token")).toString(),
        verified.body.value(QStringLiteral("access_token")).toString(),
        verified.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger()};
}

// WireGuard's INI form: section → key → values.
using WgConfig = QHash<QString, QMultiHash<QString, QString>>;
// Reads a configuration into section, key and values, ignoring blank lines. Two sections of the
// same name are merged, and a repeated key keeps its values side by side. A line that is neither a
// section nor a key with "=" throws, so a garbled configuration fails the test that reads it.
WgConfig parseWg(const QString &text)
{
    WgConfig config;
    QString section;
    for (const QString &rawLine : text.split(u'\n')) {
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'[')) {
            // Cuts off the brackets: "[Peer]" has six characters, and mid(1, 4) leaves "Peer".
            section = line.mid(1, line.size() - 2);
            // The bare lookup creates the entry, so a section without keys is still present in the
            // result.
            config[section];
            continue;
        }
        // The first "=" divides the line. Keys in base64 end in "=" themselves: "PublicKey = abc="
        // gives the value "abc=", where a split at the last one would spoil it.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            throw std::runtime_error("not a key = value line: " + line.toStdString());
        config[section].insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return config;
}

// A WireGuard key is 32 bytes. In base64, ten groups of three bytes give 40 characters and the
// last two bytes give four more with padding, 44 in all. The decoding flag matters: without it
// foreign characters are skipped, with it they yield an empty array, which fails the size check.
bool isWgKey(const QString &key)
{
    return key.size() == 44
        && QByteArray::fromBase64(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors).size() == 32;
}

// Checks one catalogue entry field by field. A failed check returns from this helper and marks the
// test as failed, but the caller carries on with its next line.
void verifyServerShape(const QJsonObject &server)
{
    static const QStringList keys {"id", "name", "hostname", "public_ip", "city", "country_code", "region_code",
        "status", "current_peers", "max_peers", "is_premium_only"};
    // The list serves for its length. Together with the checks below, which touch each of the
    // eleven names, an equal count means that the entry has these fields and no others.
    QCOMPARE(server.keys().size(), keys.size());
    QVERIFY(server.value(QStringLiteral("id")).isDouble());
    QVERIFY(server.value(QStringLiteral("name")).isString());
    QVERIFY(server.value(QStringLiteral("hostname")).isString());
    QVERIFY(server.value(QStringLiteral("city")).isString());
    QCOMPARE(server.value(QStringLiteral("country_code")).toString().size(), 2);
    QVERIFY(server.value(QStringLiteral("status")).isString());
    QVERIFY(server.value(QStringLiteral("current_peers")).isDouble());
    QVERIFY(server.value(QStringLiteral("max_peers")).isDouble());
    QVERIFY(server.value(QStringLiteral("is_premium_only")).isBool());
    // Null is allowed here but a missing field is not: value() then gives an undefined value,
    // which is neither a string nor null.
    QVERIFY(server.value(QStringLiteral("public_ip")).isString() || server.value(QStringLiteral("public_ip")).isNull());
    QVERIFY(
        server.value(QStringLiteral("region_code")).isString() || server.value(QStringLiteral("region_code")).isNull());
}

// Counts the rows of the listed tables through a connection of its own, beside the running
// backend. Comparing two such snapshots shows whether a request added or removed anything; a
// changed value within a row does not show.
QHash<QString, qint64> rowCounts(const QString &databasePath)
{
    // A fresh name for each call, because addDatabase replaces an existing connection of the same
    // name.
    const QString name = QUuid::createUuid().toString();
    QHash<QString, qint64> counts;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        // Opened for reading, so that counting cannot alter the file it looks at.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        for (const char *table :
            {"users", "bearer_tokens", "one_time_codes", "servers", "leases", "peers", "free_sessions", "favourites"}) {
            QSqlQuery query(db);
            // SQL does not allow a table name as a bound value, so it is put into the text; the
            // names come from the fixed list above.
            query.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)));
            query.next();
            counts.insert(QString::fromLatin1(table), query.value(0).toLongLong());
        }
    }
    // Comes after the inner block on purpose: db and query must be gone before the connection is
    // removed, or Qt warns that it is still in use.
    QSqlDatabase::removeDatabase(name);
    return counts;
}

} // namespace

class TestBackendApi : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    // Declared after backend and therefore destroyed before it.
    std::unique_ptr<JsonHttp> http;

private Q_SLOTS:
    // Runs once before the tests; if it fails, QTest runs none of them.
    void initTestCase()
    {
        // Needed in the test process too, because the key check further down computes a public key
        // here.
        QVERIFY(Crypto::initialize());
        // Free grants unthrottled: many tests here ask for sessions from one address.
        backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--code-resend-interval"),
            QStringLiteral("60"), QStringLiteral("--free-grants-per-minute"), QStringLiteral("0"),
            QStringLiteral("--free-sessions-per-address"), QStringLiteral("0")});
        http = std::make_unique<JsonHttp>(backend->baseUrl());
    }

    // ----- catalogue -----

    void freeCatalogueNeedsNoAccount()
    {
        const auto reply = http->get(QStringLiteral("/free/servers"));
        QCOMPARE(reply.status, 200);
        const QJsonArray servers = reply.body.value(QStringLiteral("data")).toArray();
        QVERIFY(servers.size() >= 5);
        QSet<QString> countries;
        // The check runs on each entry and collects the countries on the way, so that the list can
        // be searched afterwards without depending on its order.
        for (const QJsonValue &server : servers) {
            verifyServerShape(server.toObject());
            QVERIFY(!server.toObject().value(QStringLiteral("is_premium_only")).toBool());
            countries.insert(server.toObject().value(QStringLiteral("country_code")).toString());
        }
        for (const char *code : {"US", "GB", "DE", "SG", "KE", "NG", "ZA"})
            QVERIFY2(countries.contains(QString::fromLatin1(code)), code);
    }

    void fullCatalogueNeedsAnAccountAndHasEveryKindOfServer()
    {
        QCOMPARE(http->get(QStringLiteral("/servers")).status, 401);
        // A token that belongs to nobody is treated like a missing one here; compare
        // /servers/recommended, where the two differ.
        QCOMPARE(http->get(QStringLiteral("/servers"), QStringLiteral("not-a-token")).status, 401);
        const Account account = registerAndVerify(*http);
        const auto reply = http->get(QStringLiteral("/servers"), account.bearer);
        QCOMPARE(reply.status, 200);
        // Each flag turns true once some server has the property and stays so. The three may come
        // from different servers.
        bool premiumOnly = false, notActive = false, full = false;
        QSet<QString> countries;
        for (const QJsonValue &value : reply.body.value(QStringLiteral("data")).toArray()) {
            const QJsonObject server = value.toObject();
            verifyServerShape(server);
            countries.insert(server.value(QStringLiteral("country_code")).toString());
            premiumOnly |= server.value(QStringLiteral("is_premium_only")).toBool();
            notActive |= server.value(QStringLiteral("status")).toString() != QLatin1String("active");
            // Full means that no place is left: 50 of 50 counts, 49 of 50 does not.
            full |= server.value(QStringLiteral("current_peers")).toInt()
                >= server.value(QStringLiteral("max_peers")).toInt();
        }
        QVERIFY(premiumOnly && notActive && full);
        for (const char *code : {"US", "GB", "DE", "JP", "SG", "KE", "NG", "ZA", "NL"})
            QVERIFY2(countries.contains(QString::fromLatin1(code)), code);
    }

    void freeServerAndRecommendedServer()
    {
        const auto free = http->get(QStringLiteral("/free/server"));
        QCOMPARE(free.status, 200);
        // If "server" were missing, toObject() would give an empty object, and the field count in
        // verifyServerShape would fail.
        verifyServerShape(free.body.value(QStringLiteral("server")).toObject());
        QVERIFY(free.body.value(QStringLiteral("entitlement"))
                    .toObject()
                    .value(QStringLiteral("session_cap_minutes"))
                    .isDouble());

        const Account account = registerAndVerify(*http);
        const auto recommended = http->get(QStringLiteral("/servers/recommended"), account.bearer);
        QCOMPARE(recommended.status, 200);
        const QJsonObject server = recommended.body.value(QStringLiteral("data")).toObject();
        verifyServerShape(server);
        QCOMPARE(server.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
        QVERIFY(!server.value(QStringLiteral("is_premium_only")).toBool()); // a free account

        // Signed out: the best free server; a token that signs nobody in: refused.
        const auto anonymous = http->get(QStringLiteral("/servers/recommended"));
        QCOMPARE(anonymous.status, 200);
        QVERIFY(
            !anonymous.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("is_premium_only")).toBool());
        // Sending no token is fine on this path, but sending a wrong one is an error and does not
        // fall back to the anonymous answer.
        QCOMPARE(http->get(QStringLiteral("/servers/recommended"), QStringLiteral("not-a-token")).status, 401);
    }

    // ----- accounts -----

    void registrationConfirmedByCodeThenSignIn()
    {
        // Follows one account from registration through a wrong and a right code to its first
        // sign-in. The order matters: the 403 must be seen before the code is accepted, and the
        // reuse checks after it.
        const QString email = uniqueEmail();
        // The address goes out in capitals with blanks around it and must come back trimmed and in
        // lower case. The password has blanks at both ends, which must be kept.
        const auto registered = http->post(QStringLiteral("/auth/register"),
            {{QStringLiteral("email"), QStringLiteral("  ") + email.toUpper() + QStringLiteral(" ")},
                {QStringLiteral("password"), QStringLiteral(" spaced pass ")}});
        QCOMPARE(registered.status, 201);
        QCOMPARE(registered.body.value(QStringLiteral("email")).toString(), email);
        // The default of true makes a missing field fail; with the usual default of false it would
        // pass unnoticed.
        QCOMPARE(registered.body.value(QStringLiteral("verified")).toBool(true), false);

        // Not signed in before confirming.
        QCOMPARE(
            http->post(QStringLiteral("/auth/login"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral(" spaced pass ")}})
                .status,
            403);

        const QString code = http->outboxCode(email);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}$")).match(code).hasMatch());
        // Picks a code that is certain to be wrong: "1111" if the real one happens to be "0000",
        // otherwise "0000".
        const QString wrong = code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        QCOMPARE(http->post(QStringLiteral("/auth/verify-otp"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("code"), wrong}})
                     .status,
            400);

        // Succeeds right after a wrong guess, so a single miss does not use up the code.
        const auto verified = http->post(
            QStringLiteral("/auth/verify-otp"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
        QCOMPARE(verified.status, 200);
        QVERIFY(verified.body.value(QStringLiteral("bearer_token")).toString().size() >= 40);
        // Four capitals and three groups of four, such as VESK-AB12-CD34-EF56, 19 characters with
        // the dashes.
        QVERIFY(QRegularExpression(QStringLiteral("^VESK-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"))
                    .match(verified.body.value(QStringLiteral("access_token")).toString())
                    .hasMatch());
        const QJsonObject user = verified.body.value(QStringLiteral("user")).toObject();
        QVERIFY(user.value(QStringLiteral("id")).isDouble());
        QVERIFY(user.value(QStringLiteral("name")).isString());

        const auto login = http->post(QStringLiteral("/auth/login"),
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral(" spaced pass ")}});
        QCOMPARE(login.status, 200);
        QCOMPARE(login.body.value(QStringLiteral("success")).toBool(), true);
        QVERIFY(login.body.value(QStringLiteral("bearer_token")).isString());
        QCOMPARE(login.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), email);
        const QJsonObject entitlement = login.body.value(QStringLiteral("entitlement")).toObject();
        QCOMPARE(entitlement.value(QStringLiteral("plan")).toString(), QStringLiteral("free"));
        // The default is true here as well, so that an absent is_expired does not count as not
        // expired.
        QCOMPARE(entitlement.value(QStringLiteral("is_expired")).toBool(true), false);
        QVERIFY(entitlement.value(QStringLiteral("max_devices")).isDouble());
        QVERIFY(
            entitlement.value(QStringLiteral("features")).toObject().value(QStringLiteral("split_tunnel")).isBool());

        // The password is exactly as typed; and the code is used up.
        QCOMPARE(
            http->post(QStringLiteral("/auth/login"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("spaced pass")}})
                .status,
            401);
        // The very code that worked above is refused the second time.
        QCOMPARE(http->post(QStringLiteral("/auth/verify-otp"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}})
                     .status,
            400);
        // A taken address is refused even with a new password, and so the existing account is not
        // overwritten.
        QCOMPARE(
            http->post(QStringLiteral("/auth/register"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("another-pass")}})
                .status,
            409);
    }

    // Registration has just sent a code, so the first resend already falls within the 60 seconds
    // that initTestCase sets.
    void codesAreRateLimited()
    {
        const QString email = uniqueEmail();
        QCOMPARE(
            http->post(QStringLiteral("/auth/register"),
                    {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("s3cret-pass")}})
                .status,
            201);
        const auto again = http->post(QStringLiteral("/auth/resend-otp"),
            {{QStringLiteral("type"), QStringLiteral("registration")}, {QStringLiteral("email"), email}});
        QCOMPARE(again.status, 429);
        // retry_after lies between 1 and 60. A missing field reads as 0 and fails the first check.
        QVERIFY(again.body.value(QStringLiteral("retry_after")).toInt() > 0);
        QVERIFY(again.body.value(QStringLiteral("retry_after")).toInt() <= 60);
        QVERIFY(again.body.value(QStringLiteral("message")).isString());
    }

    // Five wrong guesses in a row make the code worthless: the sixth attempt uses the right one
    // and still gets 400. Without such a count the last request would succeed, and the four digits
    // could be tried out one after another.
    void wrongGuessesBurnTheCode()
    {
        const QString email = uniqueEmail();
        http->post(QStringLiteral("/auth/register"),
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("s3cret-pass")}});
        // Read before the guesses, because the last step needs the real code.
        const QString code = http->outboxCode(email);
        const QString wrong = code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
        for (int i = 0; i < 5; ++i)
            QCOMPARE(http->post(QStringLiteral("/auth/verify-otp"),
                             {{QStringLiteral("email"), email}, {QStringLiteral("code"), wrong}})
                         .status,
                400);
        QCOMPARE(http->post(QStringLiteral("/auth/verify-otp"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}})
                     .status,
            400);
    }

    // Needs its own backend, since a lifetime of one second would make the codes of the other
    // tests expire while they are in use.
    void codesExpire()
    {
        BackendProcess shortLived({QStringLiteral("--code-lifetime"), QStringLiteral("1")});
        JsonHttp local(shortLived.baseUrl());
        const QString email = uniqueEmail();
        local.post(QStringLiteral("/auth/register"),
            {{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("s3cret-pass")}});
        const QString code = local.outboxCode(email);
        // 1.5 seconds against a lifetime of one leaves half a second to spare. Shortening the wait
        // brings it close to the limit.
        QTest::qWait(1500);
        const auto reply = local.post(
            QStringLiteral("/auth/verify-otp"), {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}});
        QCOMPARE(reply.status, 400);
        // The status alone could also come from a malformed request; the message shows that the
        // code itself was turned down.
        QCOMPARE(reply.body.value(QStringLiteral("message")).toString(),
            QStringLiteral("Invalid or expired verification code"));
    }

    void recoveryGivesBackTheAccessTokenWithoutSigningIn()
    {
        // The access token noted here is the one recovery must give back later, so recovery does
        // not issue a new one.
        const Account account = registerAndVerify(*http);
        QCOMPARE(http->post(QStringLiteral("/auth/recover"),
                         {{QStringLiteral("email"), QStringLiteral("nobody@example.com")}})
                     .status,
            404);
        // Comes within seconds of the registration code and is accepted all the same, so the 60
        // second resend interval does not hold up recovery here.
        const auto recover = http->post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), account.email}});
        QCOMPARE(recover.status, 200);
        QCOMPARE(recover.body.value(QStringLiteral("channel")).toString(), QStringLiteral("email"));
        // The outbox is read after /auth/recover has answered, since it is the recovery code that
        // is needed here and not the one from registration.
        const auto verified = http->post(QStringLiteral("/auth/verify-recovery"),
            {{QStringLiteral("email"), account.email}, {QStringLiteral("code"), http->outboxCode(account.email)}});
        QCOMPARE(verified.status, 200);
        QCOMPARE(verified.body.value(QStringLiteral("access_token")).toString(), account.accessToken);
        // Whoever recovers a token is not signed in by it; that takes a separate step such as
        // /activate.
        QVERIFY(!verified.body.contains(QStringLiteral("bearer_token")));
        QVERIFY(verified.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).isString());
    }

    // Walks through the life of a device slot: activation works while the slot is free, a peer
    // fills it, a second peer and a new activation are refused, and removing the device opens it
    // again. Each step relies on the state left by the one before.
    void accessTokenSignInDevicesAndTheDeviceLimit()
    {
        const Account account = registerAndVerify(*http); // free: one device
        // The token has the form that registration gives out, so it is refused for being unknown
        // and not for its shape.
        QCOMPARE(http->post(QStringLiteral("/activate"),
                         {{QStringLiteral("token"), QStringLiteral("VESK-NOPE-NOPE-NOPE")},
                             {QStringLiteral("device_name"), QJsonValue::Null},
                             {QStringLiteral("device_type"), QJsonValue::Null}})
                     .status,
            401);
        // Both device fields may be null. Activation alone takes no slot, or the first peer below
        // would already be refused.
        const auto activated = http->post(QStringLiteral("/activate"),
            {{QStringLiteral("token"), account.accessToken}, {QStringLiteral("device_name"), QJsonValue::Null},
                {QStringLiteral("device_type"), QJsonValue::Null}});
        QCOMPARE(activated.status, 200);
        QCOMPARE(activated.body.value(QStringLiteral("success")).toBool(), true);
        const QString apiToken = activated.body.value(QStringLiteral("api_token")).toString();
        const QJsonObject user = activated.body.value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("plan")).toString(), QStringLiteral("free"));
        QCOMPARE(user.value(QStringLiteral("max_devices")).toInt(), 1);

        const QJsonObject peerBody {{QStringLiteral("server_id"), 1},
            {QStringLiteral("device_name"), QStringLiteral("laptop")},
            {QStringLiteral("device_type"), QStringLiteral("linux")},
            {QStringLiteral("protocol"), QStringLiteral("wireguard")}};
        QCOMPARE(http->post(QStringLiteral("/peers"), peerBody, apiToken).status, 201);
        // The same body a second time is one more device and not a repeat of the first, so it runs
        // into the limit of one.
        const auto second = http->post(QStringLiteral("/peers"), peerBody, apiToken);
        QCOMPARE(second.status, 403);
        QVERIFY(
            second.body.value(QStringLiteral("message")).toString().toLower().contains(QStringLiteral("device limit")));
        // A full account cannot be activated anywhere else, even with the right token. The two
        // device requests below still work then, which is how a user gets a slot back.
        const auto blocked = http->post(QStringLiteral("/activate"), {{QStringLiteral("token"), account.accessToken}});
        QCOMPARE(blocked.status, 403);
        QVERIFY(blocked.body.value(QStringLiteral("message"))
                    .toString()
                    .toLower()
                    .contains(QStringLiteral("device limit")));

        // The token is sent in lower case, so its case must not matter, and no bearer is needed.
        const auto devices
            = http->post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), account.accessToken.toLower()}});
        QCOMPARE(devices.status, 200);
        QCOMPARE(devices.body.value(QStringLiteral("max_devices")).toInt(), 1);
        QCOMPARE(devices.body.value(QStringLiteral("current_devices")).toInt(), 1);
        const QJsonObject device = devices.body.value(QStringLiteral("data")).toArray().first().toObject();
        QCOMPARE(device.value(QStringLiteral("device_name")).toString(), QStringLiteral("laptop"));
        QVERIFY(
            QDateTime::fromString(device.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs).isValid());
        QVERIFY(device.value(QStringLiteral("server")).toObject().value(QStringLiteral("name")).isString());

        QCOMPARE(http->post(QStringLiteral("/token/devices/remove"),
                         {{QStringLiteral("token"), account.accessToken}, {QStringLiteral("device_id"), 999999}})
                     .status,
            404);
        // The id is taken from the list just received and passed on as the JSON value it came as.
        QCOMPARE(http->post(QStringLiteral("/token/devices/remove"),
                         {{QStringLiteral("token"), account.accessToken},
                             {QStringLiteral("device_id"), device.value(QStringLiteral("id"))}})
                     .status,
            200);
        // The same request that got 403 above now succeeds, which shows that the slot was really
        // released and not merely hidden from the list.
        QCOMPARE(http->post(QStringLiteral("/activate"), {{QStringLiteral("token"), account.accessToken}}).status, 200);
    }

    void demoAccountsSignIn()
    {
        // Demo accounts exist only where the options ask for them, so this backend is separate
        // from the shared one. The password is given on the command line, and the sign-ins below
        // must use the same text.
        BackendProcess seeded(
            {QStringLiteral("--seed-demo"), QStringLiteral("--demo-password"), QStringLiteral("demo-pass-1")});
        JsonHttp local(seeded.baseUrl());
        const auto premium = local.post(QStringLiteral("/auth/login"),
            {{QStringLiteral("email"), QStringLiteral("premium@veskvpn.test")},
                {QStringLiteral("password"), QStringLiteral("demo-pass-1")}});
        QCOMPARE(premium.status, 200);
        const QJsonObject entitlement = premium.body.value(QStringLiteral("entitlement")).toObject();
        QCOMPARE(entitlement.value(QStringLiteral("plan")).toString(), QStringLiteral("premium"));
        QCOMPARE(entitlement.value(QStringLiteral("is_ad_free")).toBool(), true);
        QCOMPARE(entitlement.value(QStringLiteral("max_devices")).toInt(), 3);
        // Compared with the present time and not with a fixed date, so the check does not go
        // stale.
        QVERIFY(QDateTime::fromString(entitlement.value(QStringLiteral("expires_at")).toString(), Qt::ISODateWithMs)
            > QDateTime::currentDateTimeUtc());
        const auto free = local.post(QStringLiteral("/auth/login"),
            {{QStringLiteral("email"), QStringLiteral("demo@veskvpn.test")},
                {QStringLiteral("password"), QStringLiteral("demo-pass-1")}});
        QCOMPARE(free.body.value(QStringLiteral("entitlement")).toObject().value(QStringLiteral("plan")).toString(),
            QStringLiteral("free"));

        // Premium may use a Premium-only location.
        const QString bearer = premium.body.value(QStringLiteral("bearer_token")).toString();
        // Server 2 is the one that turns a free device away with 403 in unusableServersAreRefused.
        // Device name and type are left out, which is allowed.
        QCOMPARE(local
                     .post(QStringLiteral("/peers"),
                         {{QStringLiteral("server_id"), 2}, {QStringLiteral("protocol"), QStringLiteral("wireguard")}},
                         bearer)
                     .status,
            201);
    }

    void userAndAccount()
    {
        const Account account = registerAndVerify(*http);
        QCOMPARE(http->get(QStringLiteral("/user")).status, 401);
        const auto user = http->get(QStringLiteral("/user"), account.bearer);
        QCOMPARE(user.status, 200);
        const QJsonObject data = user.body.value(QStringLiteral("data")).toObject();
        // toInteger() keeps the full 64 bits, matching the type of Account::id, where toInt()
        // would stop at 32.
        QCOMPARE(data.value(QStringLiteral("id")).toInteger(), account.id);
        QCOMPARE(data.value(QStringLiteral("plan")).toString(), QStringLiteral("free"));
        QVERIFY(data.value(QStringLiteral("max_devices")).isDouble());
        QVERIFY(data.value(QStringLiteral("status")).isString());
        QVERIFY(data.value(QStringLiteral("is_plan_expired")).isBool());
        const auto accountReply = http->get(QStringLiteral("/account"), account.bearer);
        QCOMPARE(accountReply.status, 200);
        QVERIFY(accountReply.body.value(QStringLiteral("unclaimed_premium")).isBool());
    }

    // ----- WireGuard -----

    void issuedConfigurationsAreCompleteAndKeysMatch()
    {
        // Creates a peer, reads its configuration, compares the key with the stored one and ends
        // with access by another account. The peer is needed until the end, so the owner deletes
        // it last.
        const Account account = registerAndVerify(*http);
        const auto created = http->post(QStringLiteral("/peers"),
            {{QStringLiteral("server_id"), 3}, {QStringLiteral("device_name"), QStringLiteral("pc")},
                {QStringLiteral("device_type"), QJsonValue::Null},
                {QStringLiteral("protocol"), QStringLiteral("wireguard")}},
            account.bearer);
        QCOMPARE(created.status, 201);
        const QJsonObject peer = created.body.value(QStringLiteral("data")).toObject();
        QCOMPARE(peer.value(QStringLiteral("protocol")).toString(), QStringLiteral("wireguard"));
        QCOMPARE(peer.value(QStringLiteral("is_active")).toBool(), true);
        QVERIFY(
            QDateTime::fromString(peer.value(QStringLiteral("created_at")).toString(), Qt::ISODateWithMs).isValid());
        QCOMPARE(peer.value(QStringLiteral("server")).toObject().value(QStringLiteral("id")).toInt(), 3);

        const qint64 peerId = peer.value(QStringLiteral("id")).toInteger();
        // The configuration is not part of the answer to the creation; it is fetched by the peer's
        // id.
        const auto reply = http->get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId), account.bearer);
        QCOMPARE(reply.status, 200);
        const WgConfig config
            = parseWg(reply.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString());
        // value() returns a temporary, and binding it to a const reference keeps it alive until
        // the end of the function.
        const auto &iface = config.value(QStringLiteral("Interface"));
        const auto &wgPeer = config.value(QStringLiteral("Peer"));
        QVERIFY(isWgKey(iface.value(QStringLiteral("PrivateKey"))));
        // One peer gets one address, hence /32.
        QVERIFY(iface.value(QStringLiteral("Address")).endsWith(QStringLiteral("/32")));
        QVERIFY(!iface.value(QStringLiteral("DNS")).isEmpty());
        QVERIFY(isWgKey(wgPeer.value(QStringLiteral("PublicKey"))));
        // Everything, in halves: without the client's kill switch no /0 reaches the tunnel.
        QCOMPARE(wgPeer.value(QStringLiteral("AllowedIPs")), QStringLiteral("0.0.0.0/1, 128.0.0.0/1, ::/1, 8000::/1"));
        QVERIFY(wgPeer.value(QStringLiteral("Endpoint")).contains(u':'));
        QCOMPARE(wgPeer.value(QStringLiteral("PersistentKeepalive")), QStringLiteral("25"));

        // The key the server knows the peer by belongs to the private key it handed out.
        const QString name = QUuid::createUuid().toString();
        {
            // The handle and the query live in this block so that they are gone before
            // removeDatabase below.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(backend->databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Looks up the lease by server and address, the two things that the configuration and
            // the request reveal about it.
            query.prepare(QStringLiteral("SELECT public_key FROM leases WHERE server_id = 3 AND address = ?"));
            query.addBindValue(iface.value(QStringLiteral("Address")).chopped(3));
            QVERIFY(query.exec() && query.next());
            // Derives the public key from the private key in the configuration. If the two did not
            // belong together, the server would not recognise the client and no handshake would
            // succeed.
            QCOMPARE(query.value(0).toString(), Crypto::publicKeyOf(iface.value(QStringLiteral("PrivateKey"))));
        }
        QSqlDatabase::removeDatabase(name);

        // Somebody else's peer is not found.
        const Account stranger = registerAndVerify(*http);
        // The answer is 404 and not 403, so a stranger does not learn that the id exists.
        QCOMPARE(http->get(QStringLiteral("/peers/%1/wireguard-config").arg(peerId), stranger.bearer).status, 404);
        // Has to come before the owner's deletion; afterwards a 404 would be the right answer for
        // anybody and prove nothing.
        QCOMPARE(http->call("DELETE", QStringLiteral("/peers/%1").arg(peerId), {}, stranger.bearer).status, 404);
        QCOMPARE(http->call("DELETE", QStringLiteral("/peers/%1").arg(peerId), {}, account.bearer).status, 200);
        QCOMPARE(
            http->get(QStringLiteral("/peers"), account.bearer).body.value(QStringLiteral("data")).toArray().size(), 0);
    }

    void peersNeverShareAnAddress()
    {
        // More peers than one /24 holds, on one server.
        QSet<QString> addresses;
        // A /24 has 256 addresses, so 300 sessions open at the same time must reach beyond it.
        // Each device id is different and none is released, which keeps the addresses in use.
        // Server 4 carries this load for the rest of the run, which is why tests that compare
        // loads use another one.
        for (int i = 0; i < 300; ++i) {
            const auto grant = http->post(QStringLiteral("/free/connect"),
                {{QStringLiteral("device_id"), QStringLiteral("addr-%1").arg(i)}, {QStringLiteral("server_id"), 4},
                    {QStringLiteral("device_name"), QStringLiteral("d")}});
            QCOMPARE(grant.status, 200);
            const WgConfig config = parseWg(
                grant.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString());
            addresses.insert(config.value(QStringLiteral("Interface")).value(QStringLiteral("Address")));
        }
        // A set drops duplicates, so one address handed out twice would leave 299.
        QCOMPARE(addresses.size(), 300);
    }

    // Follows the load of server 6 through a grant, its replacement and its release. Loads are
    // compared with the value at the start, so it does not matter what the server carried before.
    void freeSessionsOnePerDeviceAndReleased()
    {
        const auto serverLoad = [&] {
            for (const QJsonValue &s :
                http->get(QStringLiteral("/free/servers")).body.value(QStringLiteral("data")).toArray()) {
                if (s.toObject().value(QStringLiteral("id")).toInt() == 6)
                    return s.toObject().value(QStringLiteral("current_peers")).toInt();
            }
            // Reached if the server is not listed. This cannot pass by accident: before would be
            // -1, and the later check for before + 1 would compare -1 with 0.
            return -1;
        };
        const int before = serverLoad();
        const QJsonObject body {{QStringLiteral("device_id"), QStringLiteral("device-one")},
            {QStringLiteral("server_id"), 6}, {QStringLiteral("device_name"), QStringLiteral("Desk")},
            {QStringLiteral("device_type"), QStringLiteral("linux")}};
        const auto first = http->post(QStringLiteral("/free/connect"), body);
        QCOMPARE(first.status, 200);
        const QJsonObject data = first.body.value(QStringLiteral("data")).toObject();
        QVERIFY(data.value(QStringLiteral("config")).isString());
        QVERIFY(data.value(QStringLiteral("session_token")).isString());
        QVERIFY(data.value(QStringLiteral("session_cap_minutes")).isDouble());
        // A reconnect showing the session's token replaces that session.
        const QString oldToken = data.value(QStringLiteral("session_token")).toString();
        // The same request plus the token of the running session; this is what marks it as a
        // reconnect.
        QJsonObject again = body;
        again.insert(QStringLiteral("session_token"), oldToken);
        const auto second = http->post(QStringLiteral("/free/connect"), again);
        QCOMPARE(second.status, 200);
        // One more than at the start and not two: the old session gave up its place when the new
        // one was granted.
        QCOMPARE(serverLoad(), before + 1); // the new grant replaced the old one

        // The replaced session is gone, so its token has nothing left to release.
        QCOMPARE(
            http->post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), oldToken}}).status, 404);
        const QString token
            = second.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_token")).toString();
        QCOMPARE(
            http->post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), token}}).status, 200);
        // Back to the starting value, so neither the replacement nor the release left a place
        // occupied.
        QCOMPARE(serverLoad(), before);
    }

    // The ids refer to the seeded catalogue and must be changed along with it. The status tells
    // the reasons apart: 404 for no such server, 403 for one this device may not use, 503 for one
    // that cannot take anybody now.
    void unusableServersAreRefused_data()
    {
        QTest::addColumn<int>("serverId");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << 9999 << 404;
        QTest::newRow("premium only, free device") << 2 << 403;
        QTest::newRow("under maintenance") << 11 << 503;
        QTest::newRow("full") << 9 << 503;
    }

    void unusableServersAreRefused()
    {
        QFETCH(int, serverId);
        QFETCH(int, status);
        const auto reply = http->post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("refused")}, {QStringLiteral("server_id"), serverId}});
        QCOMPARE(reply.status, status);
        // A refusal must also carry a text, since the status does not say whether a 503 means
        // maintenance or a full server.
        QVERIFY(!reply.body.value(QStringLiteral("message")).toString().isEmpty());
    }

    // ----- favourites, plans, ads, chat -----

    void favouritesPerDeviceAndPerAccountAndMerge()
    {
        // Without an account, favourites belong to a device id together with its key. The test
        // builds such a list, then an account's list, and merges the first into the second.
        const QString device = QStringLiteral("fav-device");
        const QString key = QStringLiteral("fav-device-key-0123456789");
        QCOMPARE(http->post(QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), device}, {QStringLiteral("device_key"), key},
                             {QStringLiteral("server_id"), 3}})
                     .status,
            200);
        QCOMPARE(http->post(QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), device}, {QStringLiteral("device_key"), key},
                             {QStringLiteral("server_id"), 4}})
                     .status,
            200);
        // The deletion carries its fields in the body like the two requests before it. Adding 3
        // and 4 and removing 4 leaves 3.
        QCOMPARE(http->call("DELETE", QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), device}, {QStringLiteral("device_key"), key},
                             {QStringLiteral("server_id"), 4}})
                     .status,
            200);
        QCOMPARE(http->get(QStringLiteral("/favourites?device_id=%1&device_key=%2").arg(device, key))
                     .body.value(QStringLiteral("data"))
                     .toArray(),
            QJsonArray {3});
        // With neither a device nor an account there is no list to show.
        QCOMPARE(http->get(QStringLiteral("/favourites")).status, 401);

        const Account account = registerAndVerify(*http);
        // Gives the account an entry of its own first, so that the merge can be seen to add to it
        // and not to replace it.
        QCOMPARE(
            http->post(QStringLiteral("/favourites"), {{QStringLiteral("server_id"), 7}}, account.bearer).status, 200);
        const auto merged = http->post(QStringLiteral("/favourites/merge"),
            {{QStringLiteral("device_id"), device}, {QStringLiteral("device_key"), key}}, account.bearer);
        QCOMPARE(merged.status, 200);
        // Gathered in a set because the order after a merge is left open; 7 from the account and 3
        // from the device.
        QSet<int> ids;
        for (const QJsonValue &id :
            http->get(QStringLiteral("/favourites"), account.bearer).body.value(QStringLiteral("data")).toArray())
            ids.insert(id.toInt());
        QCOMPARE(ids, (QSet<int> {7, 3}));
        // The device list is empty after the merge: its entries were moved and not copied.
        QCOMPARE(http->get(QStringLiteral("/favourites?device_id=%1&device_key=%2").arg(device, key))
                     .body.value(QStringLiteral("data"))
                     .toArray(),
            QJsonArray {});
    }

    // The device key may travel in a header instead of the query that proxies
    // and access logs keep; the query still works for older clients. A wrong
    // key in either place opens nothing.
    void favouritesKeyInAHeaderOrTheQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("headerKey");
        QTest::addColumn<bool>("opens");
        const QString key = QStringLiteral("header-device-key-0123456789");
        QTest::newRow("header") << QStringLiteral("device_id=hdr-device") << key.toUtf8() << true;
        QTest::newRow("query") << QStringLiteral("device_id=hdr-device&device_key=%1").arg(key) << QByteArray() << true;
        QTest::newRow("header wins over the query")
            << QStringLiteral("device_id=hdr-device&device_key=wrong-key-0123456789") << key.toUtf8() << true;
        QTest::newRow("wrong header key")
            << QStringLiteral("device_id=hdr-device") << QByteArray("wrong-key-0123456789") << false;
        QTest::newRow("short header key") << QStringLiteral("device_id=hdr-device") << QByteArray("short") << false;
    }

    void favouritesKeyInAHeaderOrTheQuery()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, headerKey);
        QFETCH(bool, opens);
        QCOMPARE(http->post(QStringLiteral("/favourites"),
                         {{QStringLiteral("device_id"), QStringLiteral("hdr-device")},
                             {QStringLiteral("device_key"), QStringLiteral("header-device-key-0123456789")},
                             {QStringLiteral("server_id"), 5}})
                     .status,
            200);
        QHash<QByteArray, QByteArray> headers;
        if (!headerKey.isEmpty())
            headers.insert("X-Device-Key", headerKey);
        const auto listed = http->call("GET", QStringLiteral("/favourites?") + query, {}, {}, {}, headers);
        if (headerKey.size() < 16 && !headerKey.isEmpty()) {
            QCOMPARE(listed.status, 401);
            return;
        }
        QCOMPARE(listed.status, 200);
        QCOMPARE(listed.body.value(QStringLiteral("data")).toArray(), opens ? QJsonArray {5} : QJsonArray {});
    }

    // Signing out revokes that one token at once; the account's other
    // sign-ins keep theirs.
    void logoutRevokesTheToken()
    {
        const Account account = registerAndVerify(*http);
        const QString other = http->post(QStringLiteral("/auth/login"),
                                      {{QStringLiteral("email"), account.email},
                                          {QStringLiteral("password"), QStringLiteral("s3cret-pass")}})
                                  .body.value(QStringLiteral("bearer_token"))
                                  .toString();
        QVERIFY(!other.isEmpty());
        QCOMPARE(http->get(QStringLiteral("/user"), account.bearer).status, 200);

        const auto out = http->post(QStringLiteral("/auth/logout"), {}, account.bearer);
        QCOMPARE(out.status, 200);
        QCOMPARE(out.body.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(http->get(QStringLiteral("/user"), account.bearer).status, 401);
        QCOMPARE(http->get(QStringLiteral("/servers"), account.bearer).status, 401);
        QCOMPARE(http->post(QStringLiteral("/auth/logout"), {}, account.bearer).status, 401);
        QCOMPARE(http->post(QStringLiteral("/auth/logout"), {}).status, 401);
        QCOMPARE(http->get(QStringLiteral("/user"), other).status, 200);
    }

    void plansAndAdConfig()
    {
        const QJsonArray plans = http->get(QStringLiteral("/plans")).body.value(QStringLiteral("data")).toArray();
        QCOMPARE(plans.size(), 3);
        QSet<int> durations;
        for (const QJsonValue &value : plans) {
            const QJsonObject plan = value.toObject();
            QVERIFY(plan.value(QStringLiteral("id")).isDouble());
            QVERIFY(plan.value(QStringLiteral("name")).isString());
            QVERIFY(plan.value(QStringLiteral("code")).isString());
            QVERIFY(plan.value(QStringLiteral("price")).isDouble());
            QCOMPARE(plan.value(QStringLiteral("currency")).toString(), QStringLiteral("KES"));
            for (const QJsonValue &feature : plan.value(QStringLiteral("features")).toArray())
                QVERIFY(feature.isString());
            durations.insert(plan.value(QStringLiteral("duration_days")).toInt());
        }
        // Three plans and three different durations, so each duration belongs to exactly one plan.
        QCOMPARE(durations, (QSet<int> {7, 30, 365}));

        const QJsonObject ads = http->get(QStringLiteral("/ad-config")).body.value(QStringLiteral("data")).toObject();
        QVERIFY(ads.value(QStringLiteral("enabled")).isBool());
        QCOMPARE(ads.value(QStringLiteral("placements")).toObject().keys().size(), 5);
        QVERIFY(ads.value(QStringLiteral("frequency_cap_per_hour")).isDouble());
        QVERIFY(ads.value(QStringLiteral("min_interval_seconds")).isDouble());
        QVERIFY(ads.value(QStringLiteral("resume_min_background_seconds")).isDouble());
    }

    void chatAnswersSignedInUsers()
    {
        // Carries an earlier message as context. The same body is used for the three requests, so
        // their different answers come from the sign-in and the option alone.
        const QJsonObject question {{QStringLiteral("message"), QStringLiteral("Why is it slow?")},
            {QStringLiteral("context"),
                QJsonArray {QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                    {QStringLiteral("content"), QStringLiteral("hi")}}}}};
        QCOMPARE(http->post(QStringLiteral("/chat"), question).status, 401);
        const Account account = registerAndVerify(*http);
        const auto reply = http->post(QStringLiteral("/chat"), question, account.bearer);
        QCOMPARE(reply.status, 200);
        // The wording of the answer is free apart from one word that a question about speed must
        // bring up.
        QVERIFY(reply.body.value(QStringLiteral("response")).toString().contains(QStringLiteral("server")));

        BackendProcess off({QStringLiteral("--disable-chat")});
        JsonHttp offHttp(off.baseUrl());
        // The second backend is a separate server, so it gets its own account. Being signed in
        // rules out a 401 and makes the 503 stand for the disabled chat.
        const Account other = registerAndVerify(offHttp);
        QCOMPARE(offHttp.post(QStringLiteral("/chat"), question, other.bearer).status, 503);
    }

    void servesHttpsWithAGivenCertificate()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("needs openssl to make a certificate");
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem")), key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                key, QStringLiteral("-out"), cert});
        // Both parts are needed: the program must end within 30 seconds and must report success,
        // or there are no files to start the backend with.
        QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);

        BackendProcess tls({QStringLiteral("--tls-cert"), cert, QStringLiteral("--tls-key"), key});
        QVERIFY(tls.baseUrl().startsWith(QStringLiteral("https://127.0.0.1:")));
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        // Replaces the system's certificates with this one, so the connection succeeds only if the
        // backend presents the certificate it was given.
        trust.setCaCertificates(QSslCertificate::fromPath(cert));
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(tls.baseUrl() + QStringLiteral("/plans")));
        request.setSslConfiguration(trust);
        // Declared after network, so the reply is destroyed before the manager that made it.
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        // Keeps the event loop running while it waits; without that the request would make no
        // progress in this thread.
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        // A failed handshake or a certificate that does not match would show up here, as errors
        // are not ignored.
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("data")).toArray().size(), 3);
    }

    // ----- robustness -----

    void malformedRequestsAreRefusedAndChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << "/nothing/here" << QByteArray() << 404;
        // The path exists but not with this method, hence 405, while the unknown path above gives
        // 404.
        QTest::newRow("wrong method") << QByteArray("PUT") << "/plans" << QByteArray("{}") << 405;
        QTest::newRow("broken JSON") << QByteArray("POST") << "/auth/login" << QByteArray("{\"email\":") << 400;
        QTest::newRow("JSON list") << QByteArray("POST") << "/auth/login" << QByteArray("[1,2]") << 400;
        QTest::newRow("JSON text") << QByteArray("POST") << "/free/connect" << QByteArray("\"hello\"") << 400;
        QTest::newRow("missing field") << QByteArray("POST") << "/auth/register" << QByteArray("{\"email\":\"a@b.co\"}")
                                       << 400;
        // Text is not converted to a number, even if it reads "1".
        QTest::newRow("number as text") << QByteArray("POST") << "/free/connect"
                                        << QByteArray(R"({"device_id":"x","server_id":"1"})") << 400;
        // 1.5 must not be cut down to 1, which is the id of a real server.
        QTest::newRow("fraction as id") << QByteArray("POST") << "/free/connect"
                                        << QByteArray(R"({"device_id":"x","server_id":1.5})") << 400;
        QTest::newRow("object as text") << QByteArray("POST") << "/auth/login"
                                        << QByteArray(R"({"email":{"a":1},"password":"x"})") << 400;
        QTest::newRow("bad e-mail") << QByteArray("POST") << "/auth/register"
                                    << QByteArray(R"({"email":"not-an-email","password":"longenough"})") << 400;
        QTest::newRow("short password") << QByteArray("POST") << "/auth/register"
                                        << QByteArray(R"({"email":"a@b.co","password":"short"})") << 400;
        // No bearer is sent, and the missing sign-in is reported before the id is looked at; with
        // a bearer this row would test something else.
        QTest::newRow("peer id not a number")
            << QByteArray("GET") << "/peers/abc/wireguard-config" << QByteArray() << 401;
        // The quote is part of the token's text, and such a token simply does not exist. If it
        // reached the SQL text as such, the condition would hold for any row.
        QTest::newRow("SQL in a token") << QByteArray("POST") << "/activate"
                                        << QByteArray("{\"token\":\"' OR 1=1 --\"}") << 401;
        // A well-formed request from a device nobody has seen, so it succeeds with 200; the %20
        // stand for blanks.
        QTest::newRow("SQL in a device id")
            << QByteArray("GET") << "/favourites?device_id=x'%20OR%20'1'='1&device_key=0123456789abcdef" << QByteArray()
            << 200;
        // The value alone has 70 × 1024 = 71,680 bytes, and the size is reported as 413 before the
        // missing password can matter.
        QTest::newRow("oversized body") << QByteArray("POST") << "/auth/login"
                                        << (QByteArray("{\"email\":\"") + QByteArray(70 * 1024, 'a') + "\"}") << 413;
        QTest::newRow("empty body where fields are needed")
            << QByteArray("POST") << "/free/disconnect" << QByteArray() << 400;
    }

    void malformedRequestsAreRefusedAndChangeNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Taken directly around the one request, so that rows left by other tests cancel out.
        const auto before = rowCounts(backend->databasePath());
        // The body goes in as raw bytes through the last argument, because broken JSON cannot be
        // expressed as a QJsonObject.
        const auto reply = http->call(method, path, {}, {}, body);
        QCOMPARE(reply.status, status);
        // Each refusal must explain itself in a message; the row that expects 200 is exempt.
        QVERIFY(reply.body.value(QStringLiteral("message")).isString() || status == 200);
        // Catches a backend that gives its answer and then ends, which the status would not
        // reveal.
        QVERIFY(backend->isRunning());
        QCOMPARE(rowCounts(backend->databasePath()), before);
    }

    void restartKeepsEverything()
    {
        // Declared before the backend, so that the directory outlives it. It holds the data that
        // must be found again after the restart.
        const QTemporaryDir dir;
        BackendProcess first({}, dir.path());
        JsonHttp before(first.baseUrl());
        // Fills the database with one thing of each kind: an account, a peer, a favourite and a
        // free session. Each is looked up again below.
        const Account account = registerAndVerify(before);
        before.post(QStringLiteral("/peers"),
            {{QStringLiteral("server_id"), 1}, {QStringLiteral("device_name"), QStringLiteral("kept")},
                {QStringLiteral("protocol"), QStringLiteral("wireguard")}},
            account.bearer);
        before.post(QStringLiteral("/favourites"), {{QStringLiteral("server_id"), 4}}, account.bearer);
        const auto grant = before.post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("kept-device")}, {QStringLiteral("server_id"), 1}});
        const QString session
            = grant.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_token")).toString();
        // Taken after the peer and the session were created, so the loads they cause are part of
        // what must be the same later.
        const QJsonArray serversBefore
            = before.get(QStringLiteral("/servers"), account.bearer).body.value(QStringLiteral("data")).toArray();

        first.restart();
        // Builds a new client from the address as it stands now instead of relying on the one from
        // before the restart.
        JsonHttp after(first.baseUrl());
        // The bearer was issued before the restart and must still be accepted, so sign-ins are not
        // kept in memory alone.
        QCOMPARE(after.get(QStringLiteral("/user"), account.bearer).status, 200);
        QCOMPARE(after
                     .post(QStringLiteral("/auth/login"),
                         {{QStringLiteral("email"), account.email},
                             {QStringLiteral("password"), QStringLiteral("s3cret-pass")}})
                     .status,
            200);
        QCOMPARE(
            after.get(QStringLiteral("/peers"), account.bearer).body.value(QStringLiteral("data")).toArray().size(), 1);
        QCOMPARE(after.get(QStringLiteral("/favourites"), account.bearer).body.value(QStringLiteral("data")).toArray(),
            QJsonArray {4});
        // Compares the whole list, loads included, so a count that started again from zero would
        // be noticed.
        QCOMPARE(after.get(QStringLiteral("/servers"), account.bearer).body.value(QStringLiteral("data")).toArray(),
            serversBefore);
        // Comes last, because releasing the session lowers the load of server 1 and would upset
        // the comparison above.
        QCOMPARE(
            after.post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), session}}).status, 200);
    }
};

QTEST_GUILESS_MAIN(TestBackendApi)
#include "tst_backend_api.moc"
