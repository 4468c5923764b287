/*
 * Drives the favourites provider through a ConnectionWorld against a running backend process, and
 * FavouriteService alone against a scripted one. A test usually settles the provider first, then
 * toggles, invalidates or signs in, and compares three places that must agree: the provider's
 * state, the preference entry and what the backend returns. Worlds share one backend process,
 * except where a test has to stop its own, so isolation rests on each world having its own device
 * key.
 */
#include "core/providers/favourites_notifier.h"
#include "core/services/api_client.h"
#include "core/services/favourite_service.h"
#include "core/services/secure_store.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/scripted_backend.h"

#include <QTest>
#include <QUrlQuery>

using namespace vesk;
using namespace vesk::test;

namespace {

const QString kDemoEmail = QStringLiteral("demo@veskvpn.test");
const QString kDemoPassword = QStringLiteral("demo-password");
// Has to match the entry name the provider builds for a signed-out device, since tests seed, read
// and remove the cache through it.
const QString kDeviceKey = QStringLiteral("favourites_v1_device_machine-under-test");

// Waits for the provider's future, which may complete with the cached set before the backend has
// answered.
QSet<qint64> settled(ConnectionWorld &w)
{
    return awaitTask(w.container.future(favouritesProvider));
}

// Reads without waiting. A provider with no value also gives an empty set, so call settled() first
// if empty is meant to prove something.
QSet<qint64> current(ConnectionWorld &w)
{
    return w.read(favouritesProvider).valueOr({});
}

} // namespace

// Favourite servers against the real backend, cached per user or device.
class TestFavourites : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    void aSignedOutDeviceKeepsItsOwnFavourites()
    {
        ConnectionWorld w(m_backend->baseUrl());
        QCOMPARE(settled(w), QSet<qint64>());
        awaitTask(w.container.notifier(favouritesProvider).toggle(3));
        awaitTask(w.container.notifier(favouritesProvider).toggle(5));
        QCOMPARE(current(w), (QSet<qint64> {3, 5}));
        // Counts the ids instead of comparing text, because QSet has no fixed order: "3,5" and
        // "5,3" are both fine.
        QCOMPARE(w.prefs->getString(kDeviceKey).value_or(QString()).split(QLatin1Char(',')).size(), 2);

        // A second client of the same machine and backend, but another user:
        // same device id, its own key, none of these favourites.
        ConnectionWorld other(m_backend->baseUrl());
        QCOMPARE(settled(other), QSet<qint64>());

        // The same client again (same preference file): the cache shows at
        // once, and the backend agrees.
        w.container.invalidate(favouritesProvider);
        QCOMPARE(settled(w), (QSet<qint64> {3, 5}));
        // With the cache entry gone, {3, 5} can only come from the backend, which proves both
        // toggles reached it.
        w.prefs->remove(kDeviceKey);
        w.container.invalidate(favouritesProvider);
        QCOMPARE(settled(w), (QSet<qint64> {3, 5}));
    }

    // A signed-out device's key goes in a header, never in the query that
    // proxies and access logs keep.
    void theDeviceKeyTravelsInAHeader()
    {
        ScriptedBackend backend;
        backend.defaultReply = {200, QByteArray(R"({"data":[4]})")};
        FavouriteService favourites(
            std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl()}, SecureStore::memoryOnly()));
        const DeviceScope device {QStringLiteral("machine-1"), QStringLiteral("secret-device-key-0123456789")};
        QCOMPARE(awaitTask(favourites.list(device)), QSet<qint64> {4});
        const ScriptedBackend::Seen &seen = backend.last();
        QCOMPARE(seen.path, QStringLiteral("/api/favourites"));
        const QUrlQuery query(seen.query);
        QCOMPARE(query.queryItemValue(QStringLiteral("device_id")), device.deviceId);
        QVERIFY(!query.hasQueryItem(QStringLiteral("device_key")));
        // Searches the raw query too, to catch the key under any other parameter name. It has only
        // letters, digits and hyphens, so percent-encoding would not hide it.
        QVERIFY(!seen.query.contains(device.deviceKey));
        QCOMPARE(seen.headers.value("x-device-key"), device.deviceKey.toUtf8());
    }

    void theCacheShowsFirstAndTheBackendWins()
    {
        ConnectionWorld w(m_backend->baseUrl());
        w.prefs->setString(kDeviceKey, QStringLiteral("7,8"));
        QCOMPARE(settled(w), (QSet<qint64> {7, 8}));
        QTRY_COMPARE(current(w), QSet<qint64>()); // the backend has none for this device
        QCOMPARE(w.prefs->getString(kDeviceKey), QString());
    }

    // Every row contains a 7, so a parser that kept the good pieces would yield {7} and fail. The
    // blank and the sign matter because QString::toLongLong accepts both.
    void anUnreadableCacheIsIgnored_data()
    {
        QTest::addColumn<QString>("cached");
        QTest::newRow("a word") << QStringLiteral("7,x");
        QTest::newRow("blanks") << QStringLiteral("7, 8");
        QTest::newRow("a sign") << QStringLiteral("+7");
        QTest::newRow("a trailing comma") << QStringLiteral("7,");
    }

    void anUnreadableCacheIsIgnored()
    {
        QFETCH(QString, cached);
        ConnectionWorld w(m_backend->baseUrl());
        w.prefs->setString(kDeviceKey, cached);
        QCOMPARE(settled(w), QSet<qint64>()); // fetched instead
        QCOMPARE(w.prefs->getString(kDeviceKey), QString());
    }

    void aRefusedToggleRevertsSilently()
    {
        // A separate process, because stopping the shared one would break the other tests.
        BackendProcess gone;
        ConnectionWorld w(gone.baseUrl());
        QCOMPARE(settled(w), QSet<qint64>());
        gone.stop();
        // Not awaited yet, so the next check sees the optimistic {4} before the failed request
        // takes it back.
        auto toggle = w.container.notifier(favouritesProvider).toggle(4);
        QCOMPARE(current(w), QSet<qint64> {4}); // at once
        awaitTask(std::move(toggle));
        QCOMPARE(current(w), QSet<qint64>());
        QCOMPARE(w.prefs->getString(kDeviceKey), QString());
    }

    void twoQuickTogglesEachSendTheirOwn()
    {
        ConnectionWorld w(m_backend->baseUrl());
        QCOMPARE(settled(w), QSet<qint64>());
        auto &favourites = w.container.notifier(favouritesProvider);
        auto first = favourites.toggle(9);
        // The first call makes the set {9} before returning, so this one removes 9 and leaves it
        // empty.
        auto second = favourites.toggle(9); // starts from the first's value
        QCOMPARE(current(w), QSet<qint64>());
        awaitTask(std::move(first));
        awaitTask(std::move(second));
        // Drops state and cache so the last check asks the backend, where the add and the removal
        // must have landed in that order.
        w.container.invalidate(favouritesProvider);
        w.prefs->remove(kDeviceKey);
        QCOMPARE(settled(w), QSet<qint64>());
    }

    void signingInMergesTheDevicesFavourites()
    {
        ConnectionWorld w(m_backend->baseUrl());
        QCOMPARE(settled(w), QSet<qint64>());
        awaitTask(w.container.notifier(favouritesProvider).toggle(2));
        w.signIn(kDemoEmail, kDemoPassword);
        // A new scope: the account's, empty until the merge.
        const QSet<qint64> account = settled(w);
        // Checks only for 2, as the seeded account may have favourites of its own.
        QVERIFY(!account.contains(2));
        awaitTask(w.container.notifier(favouritesProvider).mergeAnonymous());
        QTRY_VERIFY(current(w).contains(2));
        const qint64 userId = *w.read(authStateProvider).value()->user_id;
        // Split before matching, so that an id such as 12 or 20 does not pass for 2.
        QTRY_VERIFY(w.prefs->getString(QStringLiteral("favourites_v1_user_%1").arg(userId))
                        .value_or(QString())
                        .split(QLatin1Char(','))
                        .contains(QStringLiteral("2")));
    }
};

QTEST_MAIN(TestFavourites)
#include "tst_favourites.moc"
