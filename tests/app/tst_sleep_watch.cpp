#include "core/services/sleep_watch_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

using namespace vesk;

// The service against a stand-in logind on a private bus: the signal the
// real one sends on suspend and on resume, from the name it owns; the same
// words from anyone else are not heard.
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");

// A connection of its own, as another process's would be.
struct Sender
{
    explicit Sender(const QString &name)
        : name(name), bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name))
    {
    }
    ~Sender() { QDBusConnection::disconnectFromBus(name); }

    bool say(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << start;
        return bus.send(signal);
    }

    QString name;
    QDBusConnection bus;
};

} // namespace

class TestSleepWatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resumeIsToldOnlyByLogind()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        Sender logind(QStringLiteral("logind"));
        QVERIFY(logind.bus.registerService(kLogind));
        Sender forger(QStringLiteral("forger"));

        SleepWatchService watch(QDBusConnection::sessionBus());
        QVERIFY(watch.watching());
        QSignalSpy suspending(&watch, &SleepWatchService::suspending);
        QSignalSpy resumed(&watch, &SleepWatchService::resumed);

        QVERIFY(forger.say(false));
        QVERIFY(logind.say(true));
        QTRY_COMPARE(suspending.size(), 1);
        QCOMPARE(resumed.size(), 0); // the forger's came first on the bus and was not heard
        QVERIFY(forger.say(false));
        QVERIFY(logind.say(false));
        QTRY_COMPARE(resumed.size(), 1);
        QTest::qWait(100);
        QCOMPARE(resumed.size(), 1);
        QCOMPARE(suspending.size(), 1);
    }

    // logind starts after the client (or restarts): its signal is heard.
    void logindArrivingLaterIsHeard()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        SleepWatchService watch(QDBusConnection::sessionBus());
        QVERIFY(watch.watching());
        QSignalSpy resumed(&watch, &SleepWatchService::resumed);
        Sender logind(QStringLiteral("late-logind"));
        QVERIFY(logind.bus.registerService(kLogind));
        QTRY_VERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(kLogind));
        QTest::qWait(50); // the owner change reaches the watcher's connection
        QVERIFY(logind.say(false));
        QTRY_COMPARE(resumed.size(), 1);
    }

    void withoutABusNothingHappens()
    {
        SleepWatchService watch(QDBusConnection(QStringLiteral("no such connection")));
        QVERIFY(!watch.watching());
    }
};

QTEST_GUILESS_MAIN(TestSleepWatch)
#include "tst_sleep_watch.moc"
