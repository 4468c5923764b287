/*
 * Feeds damaged records to the JSON readers and to the free session cache, in two tests with fixed
 * random seeds so that a failure repeats on the next run. The first test changes a few values of a
 * valid record and hands the result to seven readers, where RecordFormatError is the one exception
 * let through. The second overwrites characters in the stored text of a session and checks that
 * the cache either reads it or removes it. Neither test checks which values come out, only how a
 * read ends.
 */
#include "core/models/account_records.h"
#include "core/models/free_session_records.h"
#include "core/models/json_reader.h"
#include "core/models/peer.h"
#include "core/models/server.h"
#include "core/models/user.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/preference_store.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

// Generated hostile JSON into every reader: a read either succeeds or fails
// with RecordFormatError, nothing else escapes, nothing crashes.
namespace {

// One valid record for each of several shapes. A round gives the same record to every reader, so
// readers also meet well-formed records meant for another type.
const QList<QByteArray> &seeds()
{
    static const QList<QByteArray> list {
        R"({"id":7,"name":"n","hostname":"h","public_ip":null,"city":"c","country_code":"KE","region_code":null,"status":"active","current_peers":1,"max_peers":10,"is_premium_only":false})",
        R"({"id":3,"device_name":"d","device_type":"linux","protocol":"wireguard","is_active":true,"total_data_transferred":"1 MB","created_at":"2026-12-01T10:00:00Z","last_connected_at":null,"server":{"id":7,"name":"n","city":"c","country_code":"KE"}})",
        R"({"id":1,"email":"a@b.co","phone":null,"name":"A","plan":"premium","max_devices":3,"plan_expires_at":"2027-01-01T00:00:00Z","is_plan_expired":false,"status":"active"})",
        R"({"is_ad_free":true,"session_cap_minutes":60,"plan":"free","expires_at":"x","is_expired":false,"max_devices":1,"features":{"split_tunnel":false}})",
        R"({"id":4,"device_name":null,"device_type":"linux","is_active":true,"created_at":"2026-12-01T10:00:00Z","last_handshake":null,"server":{"name":"s"}})",
        R"({"config":"[Interface]","session_token":"t","session_cap_minutes":60})",
    };
    return list;
}

// bounded(9) gives 0 to 8, and 8 falls to the default: Undefined, which mutate() takes as an order
// to remove the key.
QJsonValue hostile(QRandomGenerator &random)
{
    switch (random.bounded(9)) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return QJsonValue(random.bounded(2) == 0);
    case 2:
        // Spreads over -1e18 to 1e18, so nearly every number is far outside the range of a 32-bit
        // int.
        return QJsonValue(random.bounded(2e18) - 1e18);
    case 3:
        return QJsonValue(1e308 * 10); // infinity
    case 4:
        // It has the shape of a date and time, but February has no 30th day and no clock shows
        // 25:61:61.
        return QJsonValue(QStringLiteral("2026-02-30T25:61:61"));
    case 5:
        // The length is 0 to 49, so the empty string turns up here as well.
        return QJsonValue(QString(random.bounded(0, 50), QChar(0xD800))); // lone surrogates
    case 6:
        return QJsonArray {QJsonObject {}, 1};
    case 7:
        return QJsonObject {{QStringLiteral("id"), QStringLiteral("x")}};
    default:
        return QJsonValue(QJsonValue::Undefined);
    }
}

// Works on its own copy and changes one to three keys. The key list is taken once at the start, so
// a key may be picked twice, and one that was removed can come back with a new value. The
// emptiness check keeps bounded() from being called with 0.
QJsonObject mutate(QJsonObject object, QRandomGenerator &random)
{
    const QStringList keys = object.keys();
    for (int i = 0, n = random.bounded(1, 4); i < n && !keys.isEmpty(); ++i) {
        const QString key = keys.at(random.bounded(keys.size()));
        const QJsonValue value = hostile(random);
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    }
    return object;
}

// Swallows the one agreed failure. Another exception type passes through to QTest and fails the
// run.
template<class Read>
void readsOrFailsCleanly(Read read, const QJsonObject &object)
{
    try {
        read(object);
    } catch (const RecordFormatError &) {
    }
}

} // namespace

class TestRecordFuzz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Mutes plain qDebug() output for the whole process, so thousands of rounds do not bury the
    // test result.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); }

    void generatedRecords()
    {
        QRandomGenerator random(20261214);
        for (int i = 0; i < 20000; ++i) {
            const QJsonObject seed = QJsonDocument::fromJson(seeds().at(random.bounded(seeds().size()))).object();
            const QJsonObject input = mutate(seed, random);
            // A server that reads is also written, since a value the reader accepts must not trip
            // the writer.
            readsOrFailsCleanly([](const QJsonObject &o) { Server::fromJson(o).toJsonText(); }, input);
            readsOrFailsCleanly([](const QJsonObject &o) { Peer::fromJson(o); }, input);
            readsOrFailsCleanly([](const QJsonObject &o) { User::fromJson(o); }, input);
            readsOrFailsCleanly([](const QJsonObject &o) { Entitlement::fromJson(o); }, input);
            readsOrFailsCleanly([](const QJsonObject &o) { TokenDevice::fromJson(o); }, input);
            readsOrFailsCleanly([](const QJsonObject &o) { FreeConnectResult::fromJson(o); }, input);
            // This reader looks for its record under a "server" key, so the input is wrapped;
            // passed bare, it would mostly fail before reaching the damaged values.
            readsOrFailsCleanly([](const QJsonObject &o) { FreeServerResult::fromJson(o); },
                QJsonObject {{QStringLiteral("server"), input}});
        }
    }

    void generatedFreeSessionRecords()
    {
        // Keeps the preferences in a throwaway folder. It is declared before the store, so it is
        // removed only after the store is gone.
        QTemporaryDir dir;
        auto store = std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        FreeSessionCacheService cache(store);
        QRandomGenerator random(42);
        const QByteArray valid
            = R"({"session_token":"t","server":{"id":7,"name":"n","hostname":"h","city":"c","country_code":"KE","status":"active"},"started_at":"2026-12-14T10:00:00.000","cap_minutes":60,"config":"c"})";
        // Counts the successful reads. Without this a cache that refused everything would pass
        // each round.
        int readBack = 0;
        for (int i = 0; i < 400; ++i) {
            QByteArray text = valid;
            // Overwrites zero to three characters with codes 32 to 126, printable ASCII, so the
            // text stays valid UTF-8 and the damage lies in the JSON or its values. About one
            // round in four changes nothing.
            for (int flips = random.bounded(0, 4); flips > 0; --flips)
                text[random.bounded(text.size())] = static_cast<char>(random.bounded(32, 127));
            // Writes under the cache's own key, past its writing methods, so each round starts
            // with a stored value even if the last one was removed.
            store->setString(QStringLiteral("free_session_v1"), QString::fromUtf8(text));
            const auto session = cache.read();
            if (session)
                ++readBack;
            else
                QVERIFY(!store->contains(QStringLiteral("free_session_v1"))); // unreadable: removed
        }
        QVERIFY(readBack > 0); // the unmutated ones still read
    }
};

QTEST_GUILESS_MAIN(TestRecordFuzz)
#include "tst_record_fuzz.moc"
