#include "core/services/secure_store.h"
#include "support/await_task.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace vesk;

// Runs twice under CTest: once inside a D-Bus session with an unlocked
// GNOME keyring (VESK_TEST_KEYRING=present), once with no session bus at all
// (VESK_TEST_KEYRING=absent).
namespace {

using vesk::test::awaitTask;

bool keyringPresent()
{
    return qgetenv("VESK_TEST_KEYRING") == "present";
}

QString uniqueService()
{
    return QStringLiteral("com.veskvpn.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

class TestSecureStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTripThroughTheKeyring()
    {
        if (!keyringPresent())
            QSKIP("needs the Secret Service");
        const QString service = uniqueService();
        SecureStore store(service);
        QSignalSpy lost(&store, &SecureStore::persistenceLost);

        QCOMPARE(awaitTask(store.read(QStringLiteral("api_token"))), std::nullopt);
        awaitTask(store.write(QStringLiteral("api_token"), QStringLiteral("secret-1")));
        awaitTask(store.write(QStringLiteral("api_token"), QStringLiteral("secret-2")));
        QVERIFY(store.isPersistent());
        QCOMPARE(lost.count(), 0);

        // A new store, as after a restart, finds what the old one wrote.
        SecureStore restarted(service);
        QCOMPARE(
            awaitTask(restarted.read(QStringLiteral("api_token"))), std::optional<QString>(QStringLiteral("secret-2")));

        awaitTask(restarted.remove(QStringLiteral("api_token")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("api_token"))), std::nullopt);
        awaitTask(restarted.remove(QStringLiteral("api_token"))); // removing what is gone is fine
    }

    void withoutSecretServiceSecretsLastForThisRunAndUserIsToldOnce()
    {
        if (keyringPresent())
            QSKIP("needs a desktop without the Secret Service");
        const QString service = uniqueService();
        SecureStore store(service);
        QSignalSpy lost(&store, &SecureStore::persistenceLost);

        QCOMPARE(awaitTask(store.read(QStringLiteral("api_token"))), std::nullopt);
        awaitTask(store.write(QStringLiteral("api_token"), QStringLiteral("secret-1")));
        awaitTask(store.write(QStringLiteral("api_token"), QStringLiteral("secret-2")));
        QVERIFY(!store.isPersistent());
        QCOMPARE(lost.count(), 1);
        QCOMPARE(
            awaitTask(store.read(QStringLiteral("api_token"))), std::optional<QString>(QStringLiteral("secret-2")));

        // Nothing reached a file: the next run starts signed out.
        SecureStore restarted(service);
        QCOMPARE(awaitTask(restarted.read(QStringLiteral("api_token"))), std::nullopt);

        awaitTask(store.remove(QStringLiteral("api_token")));
        QCOMPARE(awaitTask(store.read(QStringLiteral("api_token"))), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
