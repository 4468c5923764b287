#include "core/services/secure_store.h"
#include "support/await_task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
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

// Makes the keyring refuse new secrets while it still reads and deletes the
// ones it holds: its "default" alias, where new secrets go, points nowhere
// until the guard is destroyed.
class RefusingKeyring
{
public:
    RefusingKeyring() : m_previous(call(QStringLiteral("ReadAlias"), {QStringLiteral("default")}))
    {
        call(QStringLiteral("SetAlias"), {QStringLiteral("default"), QVariant::fromValue(QDBusObjectPath("/"))});
    }
    ~RefusingKeyring()
    {
        call(QStringLiteral("SetAlias"), {QStringLiteral("default"), QVariant::fromValue(m_previous)});
    }
    bool wasSet() const { return m_previous.path().startsWith(QLatin1String("/org/freedesktop/secrets/collection/")); }

private:
    static QDBusObjectPath call(const QString &method, const QVariantList &args)
    {
        auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
            QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"), method);
        message.setArguments(args);
        const QDBusMessage answer = QDBusConnection::sessionBus().call(message);
        if (answer.type() == QDBusMessage::ErrorMessage)
            qWarning() << method << "failed:" << answer.errorMessage();
        return answer.arguments().value(0).value<QDBusObjectPath>();
    }

    QDBusObjectPath m_previous;
};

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

    void aRefusedWriteThenRemoveLeavesNothingForTheNextStart()
    {
        if (!keyringPresent())
            QSKIP("needs the Secret Service");
        const QString service = uniqueService();
        const QString key = QStringLiteral("api_token");
        SecureStore store(service);
        awaitTask(store.write(key, QStringLiteral("first-account")));
        QVERIFY(store.isPersistent());
        {
            RefusingKeyring refusing;
            QVERIFY(refusing.wasSet());
            awaitTask(store.write(key, QStringLiteral("second-account")));
            QVERIFY(!store.isPersistent());
            QCOMPARE(awaitTask(store.read(key)), std::optional<QString>(QStringLiteral("second-account")));
            // Quitting now must not sign the first account back in.
            QCOMPARE(awaitTask(SecureStore(service).read(key)), std::nullopt);
            awaitTask(store.remove(key));
        }
        QCOMPARE(awaitTask(store.read(key)), std::nullopt);
        QCOMPARE(awaitTask(SecureStore(service).read(key)), std::nullopt);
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
