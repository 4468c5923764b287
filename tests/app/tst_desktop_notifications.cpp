#include "core/services/freedesktop_notification_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using namespace vesk;

namespace {

const QString kBusName = QStringLiteral("veskvpn-test-notification-server");
const QString kServerName = QStringLiteral("org.freedesktop.Notifications");

// Stands where the desktop's notification server stands, on the test's
// private bus, and keeps what it is asked to show. Told to, it keeps its
// answers back, as a server that hangs would.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Seen
    {
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };
    QList<Seen> seen;
    bool mute = false;

public Q_SLOTS:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
        const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        seen.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (mute) {
            setDelayedReply(true); // and never answered
            return 0;
        }
        return replacesId ? replacesId : 40 + uint(seen.size());
    }
};

} // namespace

// Notices on the desktop through a stand-in notification server: what is
// sent, that the caller never waits, and that a desktop without a server,
// or with one that hangs, costs nothing but a log line.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT
    FakeNotificationServer m_server;
    QDBusConnection m_serverBus {QString()};

    bool serve() { return m_serverBus.registerService(kServerName); }
    void stopServing() { m_serverBus.unregisterService(kServerName); }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            return;
        m_serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
        QVERIFY(m_serverBus.registerObject(
            QStringLiteral("/org/freedesktop/Notifications"), &m_server, QDBusConnection::ExportAllSlots));
    }

    void init()
    {
        m_server.seen.clear();
        m_server.mute = false;
    }

    void cleanupTestCase()
    {
        if (m_serverBus.isConnected())
            QDBusConnection::disconnectFromBus(kBusName);
    }

    void aNoticeReachesTheServerWithoutTheCallerWaiting()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        QVERIFY(serve());
        FreedesktopNotificationService service;
        service.notify({QStringLiteral("Free session's up"), QStringLiteral("Traffic <b>& more</b>")});
        // The server answers from this thread's event loop: a caller that
        // waited for it would still be waiting.
        QCOMPARE(m_server.seen.size(), 0);
        QTRY_COMPARE(m_server.seen.size(), 1);
        const auto &notice = m_server.seen.first();
        QCOMPARE(notice.appName, QStringLiteral("Vesk VPN"));
        QCOMPARE(notice.replacesId, 0u);
        QCOMPARE(notice.appIcon, QStringLiteral("veskvpn"));
        QCOMPARE(notice.summary, QStringLiteral("Free session's up"));
        // Servers may read the body as markup; ours is plain text.
        QCOMPARE(notice.body, QStringLiteral("Traffic &lt;b&gt;&amp; more&lt;/b&gt;"));
        QVERIFY(notice.actions.isEmpty());
        QCOMPARE(notice.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("veskvpn"));
        QCOMPARE(notice.expireTimeout, -1);

        // The next notice takes the place of the last one.
        QTest::qWait(50);
        service.notify({QStringLiteral("Second"), QString()});
        QTRY_COMPARE(m_server.seen.size(), 2);
        QCOMPARE(m_server.seen.last().replacesId, 41u);
        stopServing();
    }

    void noServerCostsALogLineAndNothingElse()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression(QStringLiteral("^FreedesktopNotificationService: notify failed:")));
        FreedesktopNotificationService service;
        service.notify({QStringLiteral("Nobody listens"), QString()});
        QTest::qWait(500);
        QCOMPARE(m_server.seen.size(), 0);
        // A server that comes later gets the next notice.
        QVERIFY(serve());
        service.notify({QStringLiteral("Now somebody does"), QString()});
        QTRY_COMPARE(m_server.seen.size(), 1);
        QCOMPARE(m_server.seen.first().replacesId, 0u);
        stopServing();
    }

    // A server that takes the call and never answers: the caller has long
    // gone on, and the service may go away while the call is pending.
    void aHangingServerHoldsNothingUp()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a private session bus: run under dbus-run-session (CTest does)");
        QVERIFY(serve());
        m_server.mute = true;
        auto service = std::make_unique<FreedesktopNotificationService>();
        service->notify({QStringLiteral("Into the void"), QString()});
        QTRY_COMPARE(m_server.seen.size(), 1);
        service.reset();
        // The call's time-out passes with nobody left to hear it.
        QTest::qWait(FreedesktopNotificationService::kCallTimeoutMs + 500);
        stopServing();
    }

    void noSessionBusCostsALogLineAndNothingElse()
    {
        if (QDBusConnection::sessionBus().isConnected())
            QSKIP("runs where there is no session bus (CTest runs it so too)");
        QTest::ignoreMessage(QtDebugMsg, "FreedesktopNotificationService: notify failed: no session bus");
        FreedesktopNotificationService service;
        service.notify({QStringLiteral("Nowhere to go"), QString()});
        QTest::qWait(100);
    }
};

QTEST_MAIN(TestDesktopNotifications)
#include "tst_desktop_notifications.moc"
