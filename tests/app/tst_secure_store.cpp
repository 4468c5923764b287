#include "core/services/secure_store.h"
#include "support/await_task.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVirtualObject>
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

// A Secret Service that owns its name and takes every call but answers none:
// a wedged keyring daemon, or one stuck behind a prompt nobody sees. Lives
// on a connection of its own in this process.
class MuteKeyring : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
    QString introspect(const QString &) const override { return {}; }

    bool start()
    {
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("mute-keyring")));
        return m_bus->isConnected() && m_bus->registerService(QStringLiteral("org.freedesktop.secrets"))
            && m_bus->registerVirtualObject(QStringLiteral("/"), this, QDBusConnection::SubPath);
    }
    ~MuteKeyring() override
    {
        if (m_bus)
            QDBusConnection::disconnectFromBus(m_bus->name());
    }

private:
    std::unique_ptr<QDBusConnection> m_bus;
};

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
    std::unique_ptr<MuteKeyring> m_mute;

private Q_SLOTS:
    // A third run (VESK_TEST_KEYRING=mute) puts a keyring that never answers
    // on a private bus: it must count as none, at once, not hold every read
    // of the token (each request to the backend) behind D-Bus time-outs.
    void initTestCase()
    {
        if (qgetenv("VESK_TEST_KEYRING") != "mute")
            return;
        m_mute = std::make_unique<MuteKeyring>();
        QVERIFY2(m_mute->start(), "the mute keyring could not take its name");
    }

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
