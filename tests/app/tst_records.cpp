/*
 * Pins down how the account, server, peer and free session records read JSON: which keys are
 * required, which have defaults, and which wrong values raise RecordFormatError. Most tests start
 * from a valid record built by a helper and change a single key, so a failure can be laid to that
 * key. Data-driven tests pair a _data() function, which lists the rows, with a function of the
 * same name that runs once per row. The server's JSON writing, load figures, country names and
 * date parsing are checked as well.
 */
#include "core/models/account_records.h"
#include "core/models/free_session_records.h"
#include "core/models/json_reader.h"
#include "core/models/peer.h"
#include "core/models/server.h"
#include "core/models/user.h"

#include <QJsonDocument>
#include <QTest>

using namespace vesk;

namespace {

// Text that is not valid JSON gives an empty object without complaint, so a typo in a literal
// below shows up as missing keys.
QJsonObject parse(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

// A valid server with each of its eleven keys filled in, so a test can take one away or spoil it.
QJsonObject serverJson()
{
    return parse(R"({"id":7,"name":"Kenya Nairobi","hostname":"ke-7.vpn","public_ip":"203.0.113.70","city":"Nairobi",
                     "country_code":"KE","region_code":"30","status":"active","current_peers":60,"max_peers":300,
                     "is_premium_only":false})");
}

// The server inside carries just id, name, city and country_code, which is enough for a peer, and
// last_connected_at is null, which is allowed.
QJsonObject peerJson()
{
    return parse(R"({"id":3,"device_name":"Desk","device_type":"linux","protocol":"wireguard","is_active":true,
                     "total_data_transferred":"1.2 MB","created_at":"2026-12-01T10:00:00.000Z",
                     "last_connected_at":null,"server":{"id":7,"name":"Kenya","city":"Nairobi","country_code":"KE"}})");
}

// Returns a changed copy. Undefined removes the key, while Null keeps it with a null value, so the
// tests can tell an absent key from a null one.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

Q_DECLARE_METATYPE(std::function<void()>)

class TestRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ----- Server -----

    void serverReadsEveryField()
    {
        const Server s = Server::fromJson(serverJson());
        QCOMPARE(s.id, 7);
        QCOMPARE(s.city, QStringLiteral("Nairobi"));
        // public_ip and region_code are optional, and the expected text is wrapped to match;
        // QCOMPARE wants the same type on both sides.
        QCOMPARE(s.public_ip, std::optional<QString>(QStringLiteral("203.0.113.70")));
        QCOMPARE(s.region_code, std::optional<QString>(QStringLiteral("30")));
        QCOMPARE(s.current_peers, 60);
        QCOMPARE(s.max_peers, 300);
    }

    // Absent and null lead to the same result: a default where the field has one, 0 peers, a
    // maximum of 500 and not premium, and no value for the optional texts.
    void serverDefaultsForAbsentOrNullKeys()
    {
        QJsonObject o = serverJson();
        o.remove(QStringLiteral("current_peers"));
        o.remove(QStringLiteral("max_peers"));
        o.insert(QStringLiteral("is_premium_only"), QJsonValue::Null);
        o.insert(QStringLiteral("public_ip"), QJsonValue::Null);
        o.remove(QStringLiteral("region_code"));
        const Server s = Server::fromJson(o);
        QCOMPARE(s.current_peers, 0);
        QCOMPARE(s.max_peers, 500);
        QCOMPARE(s.is_premium_only, false);
        QCOMPARE(s.public_ip, std::nullopt);
        QCOMPARE(s.region_code, std::nullopt);
    }

    void serverRejectsMissingOrMistypedKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // An Undefined value makes with() drop the key, so this row tests absence and the next one
        // an explicit null.
        QTest::newRow("id missing") << "id" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("id null") << "id" << QJsonValue(QJsonValue::Null);
        QTest::newRow("id as text") << "id" << QJsonValue(QStringLiteral("7"));
        // 7.5 must be refused, not cut down to 7, because a different id could belong to another
        // server.
        QTest::newRow("id with a fraction") << "id" << QJsonValue(7.5);
        QTest::newRow("name a number") << "name" << QJsonValue(1);
        QTest::newRow("city missing") << "city" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("status a boolean") << "status" << QJsonValue(true);
        // Optional means that the key may be missing or null; a value of the wrong type still
        // fails the read.
        QTest::newRow("public_ip a number") << "public_ip" << QJsonValue(3);
        // The default of 0 covers a missing count, not a mistyped one: "60" as text is neither
        // converted nor replaced.
        QTest::newRow("current_peers as text") << "current_peers" << QJsonValue(QStringLiteral("60"));
        QTest::newRow("is_premium_only as text") << "is_premium_only" << QJsonValue(QStringLiteral("false"));
    }

    void serverRejectsMissingOrMistypedKeys()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, Server::fromJson(with(serverJson(), key, value)));
    }

    void serverWritesElevenKeysInOrderAndReadsBack()
    {
        QJsonObject o = serverJson();
        // With a null here the writer has to keep the key and write null instead of leaving it
        // out.
        o.insert(QStringLiteral("region_code"), QJsonValue::Null);
        const Server s = Server::fromJson(o);
        const QByteArray text = s.toJsonText();
        // The order is checked on the raw bytes, because QJsonObject sorts its keys and a parsed
        // copy could not show how they were written.
        QVERIFY(text.startsWith(R"({"id":7,"name":"Kenya Nairobi","hostname":"ke-7.vpn","public_ip":"203.0.113.70",)"));
        QVERIFY(text.endsWith(
            R"("region_code":null,"status":"active","current_peers":60,"max_peers":300,"is_premium_only":false})"));
        // The start covers four keys and the end five. The count of 11 leaves room for exactly two
        // between them, city and country_code.
        QCOMPARE(QJsonDocument::fromJson(text).object().keys().size(), 11);
        const Server back = Server::fromJson(QJsonDocument::fromJson(text).object());
        QCOMPARE(back.toJsonText(), text);
    }

    // The load is peers divided by the maximum, as a percentage held between 0 and 100: 60 of 300
    // is 20, while 600 of 500 would be 120 and is told as 100.
    void availabilityAndLoad_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("available");
        QTest::addColumn<double>("load");
        QTest::newRow("room left") << "active" << 60 << 300 << true << 20.0;
        // A server is available only while its peers are below the maximum, so 300 of 300 is
        // already full.
        QTest::newRow("exactly full") << "active" << 300 << 300 << false << 100.0;
        QTest::newRow("over full") << "active" << 600 << 500 << false << 100.0;
        // A maximum of 0 must give a load of 0 rather than a division by zero.
        QTest::newRow("no room at all") << "active" << 0 << 0 << false << 0.0;
        // The status is compared with its case, so "Active" is not available. The load ignores the
        // status: 1 of 500 is still 0.2.
        QTest::newRow("capital Active") << "Active" << 1 << 500 << false << 0.2;
        QTest::newRow("maintenance") << "maintenance" << 0 << 500 << false << 0.0;
        // A negative count leaves room, so the server is available, and the load stops at 0
        // instead of showing -5.
        QTest::newRow("negative peers") << "active" << -5 << 100 << true << 0.0;
    }

    void availabilityAndLoad()
    {
        QFETCH(QString, status);
        QFETCH(int, current);
        QFETCH(int, maximum);
        QFETCH(bool, available);
        QFETCH(double, load);
        QJsonObject o = serverJson();
        o.insert(QStringLiteral("status"), status);
        o.insert(QStringLiteral("current_peers"), current);
        o.insert(QStringLiteral("max_peers"), maximum);
        const Server s = Server::fromJson(o);
        QCOMPARE(s.isAvailable(), available);
        // QCOMPARE compares doubles with a small tolerance, so 0.2 need not match to the last bit.
        QCOMPARE(s.loadPercent(), load);
    }

    void countryLookup_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("flag");
        // A flag is two regional indicator characters, one for each letter of the code: U+1F1F0
        // for K and U+1F1EA for E.
        QTest::newRow("KE") << "KE"
                            << "Kenya" << QString::fromUcs4(U"\U0001F1F0\U0001F1EA");
        QTest::newRow("lower-case ke") << "ke"
                                       << "Kenya" << QString::fromUcs4(U"\U0001F1F0\U0001F1EA");
        // Some names are short forms, and the flag still follows the code: the name is UK, the
        // letters are G and B.
        QTest::newRow("GB is UK") << "GB"
                                  << "UK" << QString::fromUcs4(U"\U0001F1EC\U0001F1E7");
        QTest::newRow("US is USA") << "US"
                                   << "USA" << QString::fromUcs4(U"\U0001F1FA\U0001F1F8");
        // An unknown code comes back as its own name, in the case it was given, with a globe in
        // place of a flag. The empty code follows the same path.
        QTest::newRow("unknown xx") << "xx"
                                    << "xx" << QString::fromUcs4(U"\U0001F30D");
        QTest::newRow("empty") << ""
                               << "" << QString::fromUcs4(U"\U0001F30D");
    }

    void countryLookup()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, flag);
        QCOMPARE(CountryLookup::name(code), name);
        QCOMPARE(CountryLookup::flag(code), flag);
    }

    // ----- Peer -----

    void peerReads()
    {
        const Peer p = Peer::fromJson(peerJson());
        QCOMPARE(p.id, 3);
        QCOMPARE(p.total_data_transferred, std::optional<QString>(QStringLiteral("1.2 MB")));
        // Stops the test before the next line dereferences a server that is not there.
        QVERIFY(p.server);
        QCOMPARE(p.server->city, QStringLiteral("Nairobi"));
    }

    // The reader checks these keys before it hands out a peer, so a bad date or flag fails the
    // whole record even where the caller would not look at it.
    void peerValidatesWhatItDoesNotKeep_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("created_at missing") << "created_at" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("created_at not a date") << "created_at" << QJsonValue(QStringLiteral("yesterday"));
        // The valid record has null here, so null passes, but text that is present must be a real
        // date; month 13 is not.
        QTest::newRow("last_connected_at not a date")
            << "last_connected_at" << QJsonValue(QStringLiteral("2026-13-40"));
        QTest::newRow("protocol missing") << "protocol" << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("is_active as text") << "is_active" << QJsonValue(QStringLiteral("true"));
        // The nested server is checked as strictly as the peer around it: with country_code
        // missing, the peer fails too.
        QTest::newRow("server without country")
            << "server"
            << QJsonValue(QJsonObject {{QStringLiteral("id"), 1}, {QStringLiteral("name"), QStringLiteral("x")},
                   {QStringLiteral("city"), QStringLiteral("y")}});
    }

    void peerValidatesWhatItDoesNotKeep()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, Peer::fromJson(with(peerJson(), key, value)));
    }

    // readList() gives the whole list or nothing. One bad entry among good ones throws, and so
    // does an element that is not an object, like the 5 below.
    void oneBadPeerFailsTheList()
    {
        const QJsonArray list {peerJson(), with(peerJson(), QStringLiteral("created_at"), QJsonValue::Undefined)};
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, json::readList<Peer>(list, &Peer::fromJson));
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, json::readList<Peer>(QJsonArray {peerJson(), 5}, &Peer::fromJson));
    }

    // ----- free sessions -----

    void freeConnectCap_data()
    {
        QTest::addColumn<QJsonValue>("cap");
        QTest::addColumn<qint64>("expected"); // -1: the read fails
        // A given cap is taken as it is, while an absent or null one becomes 90. Text is refused,
        // even when it holds a number.
        QTest::newRow("given") << QJsonValue(60) << qint64(60);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << qint64(90);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(90);
        QTest::newRow("as text") << QJsonValue(QStringLiteral("60")) << qint64(-1);
    }

    void freeConnectCap()
    {
        QFETCH(QJsonValue, cap);
        QFETCH(qint64, expected);
        const QJsonObject data = with(
            parse(R"({"config":"[Interface]","session_token":"t"})"), QStringLiteral("session_cap_minutes"), cap);
        // A row with -1 expects the read to throw, so it ends here and does not go on to compare a
        // cap.
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, FreeConnectResult::fromJson(data));
            return;
        }
        QCOMPARE(FreeConnectResult::fromJson(data).session_cap_minutes, expected);
    }

    // One answer is built up in steps. The entitlement may be missing, but once present it is
    // validated, even though only the server is compared here. The server itself is required.
    void freeServerEntitlement()
    {
        QJsonObject answer {{QStringLiteral("server"), serverJson()}};
        QCOMPARE(FreeServerResult::fromJson(answer).server.id, 7);
        answer.insert(QStringLiteral("entitlement"), QJsonObject {{QStringLiteral("session_cap_minutes"), 60}});
        QCOMPARE(FreeServerResult::fromJson(answer).server.id, 7);
        answer.insert(
            QStringLiteral("entitlement"), QJsonObject {{QStringLiteral("session_cap_minutes"), QStringLiteral("60")}});
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, FreeServerResult::fromJson(answer));
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, FreeServerResult::fromJson(QJsonObject {}));
    }

    // ----- account records -----

    void entitlementDefaultsAndLenientExpiry()
    {
        // An empty object is a valid entitlement: the plan falls back to "free", the flags to
        // false, and the limits stay without a value.
        const Entitlement empty = Entitlement::fromJson(QJsonObject {});
        QCOMPARE(empty.plan, QStringLiteral("free"));
        QCOMPARE(empty.is_ad_free, false);
        QCOMPARE(empty.is_expired, false);
        QCOMPARE(empty.session_cap_minutes, std::nullopt);
        QCOMPARE(empty.max_devices, std::nullopt);
        // This reader forgives an expiry it cannot parse, whereas the user record refuses such a
        // date in plan_expires_at.
        const Entitlement odd = Entitlement::fromJson(parse(R"({"plan":"premium","expires_at":"soon"})"));
        QCOMPARE(odd.expires_at, std::nullopt); // a bad date is no expiry here
        const Entitlement dated = Entitlement::fromJson(parse(R"({"expires_at":"2027-01-01T00:00:00Z"})"));
        QCOMPARE(dated.expires_at->toUTC(), QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC));
        // The leniency is for the date only; a feature flag given as text still fails the read.
        QVERIFY_THROWS_EXCEPTION(
            RecordFormatError, Entitlement::fromJson(parse(R"({"features":{"split_tunnel":"yes"}})")));
    }

    void userStrictness_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("reads");
        // The smallest user that reads. The expiry date and the expired flag are absent here, so
        // both may be left out.
        QTest::newRow("complete") << QByteArray(R"({"id":1,"plan":"free","max_devices":1,"status":"active"})") << true;
        QTest::newRow("expired flag null")
            << QByteArray(R"({"id":1,"plan":"free","max_devices":1,"status":"active","is_plan_expired":null})") << true;
        QTest::newRow("status missing") << QByteArray(R"({"id":1,"plan":"free","max_devices":1})") << false;
        // A date that cannot be parsed fails the user, unlike the "soon" that an entitlement lets
        // pass.
        QTest::newRow("bad plan_expires_at")
            << QByteArray(R"({"id":1,"plan":"premium","max_devices":3,"status":"active","plan_expires_at":"later"})")
            << false;
        QTest::newRow("max_devices as text")
            << QByteArray(R"({"id":1,"plan":"free","max_devices":"1","status":"active"})") << false;
    }

    void userStrictness()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, reads);
        if (reads)
            QCOMPARE(User::fromJson(parse(json)).id, 1);
        else
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, User::fromJson(parse(json)));
    }

    // A null is_active counts as false and a null device_name is accepted. From the nested server
    // only its name is looked at here, as server_name.
    void tokenDevice()
    {
        const TokenDevice d = TokenDevice::fromJson(parse(
            R"({"id":4,"device_name":null,"is_active":null,"created_at":"2026-12-01T10:00:00Z","server":{"name":"UK London"}})"));
        QCOMPARE(d.is_active, false);
        QCOMPARE(d.server_name, std::optional<QString>(QStringLiteral("UK London")));
        // An id on its own is not enough for a token device; another key is required as well.
        QVERIFY_THROWS_EXCEPTION(RecordFormatError, TokenDevice::fromJson(parse(R"({"id":4})")));
    }

    // A date needs a time of day with it. Seconds, their fraction and the zone may be left out, so
    // "2024-05-01T14:03" parses and "2024-05-01" does not.
    void dateTimeForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("UTC with ms") << "2026-12-14T06:21:34.219Z" << true;
        QTest::newRow("offset") << "2026-12-14T09:21:34+03:00" << true;
        QTest::newRow("local, microseconds") << "2024-05-01T14:03:07.123456" << true;
        QTest::newRow("no seconds") << "2024-05-01T14:03" << true;
        QTest::newRow("date only") << "2024-05-01" << false;
        // Has an accepted shape but an impossible month, so checking the pattern alone would not
        // be enough.
        QTest::newRow("month 13") << "2024-13-01T00:00:00" << false;
        QTest::newRow("words") << "tomorrow" << false;
    }

    void dateTimeForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        // Only whether the text parses is checked, not which moment comes out.
        QCOMPARE(json::parseDateTime(text).has_value(), parses);
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
