/*
 * Checks that what the backend grants over its API matches what the wg tool reports on a live
 * interface. Setup creates one namespace and one wireguard-go device for the whole run. Each test
 * starts its own backend process and, except where the socket is missing on purpose, points a
 * server id at the device's control socket. The client address is cut out of the granted config
 * text and looked for in the device's allowed IPs around the event under test.
 */
#include "support/backend_process.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace vesk::test;

// The backend carrying a server's peers on a real WireGuard device
// (wireguard-go in a network namespace of the test's own).
namespace {

// Waits at most 15 seconds and returns standard output followed by standard error, so a failed
// command's complaint shows up in the text the tests compare or print.
QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(15000);
    if (exitCode)
        *exitCode = process.exitCode();
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

// Moves every free session's end to the past in the backend's database, as
// if its cap had run out.
void endFreeSessionsInThePast(const QString &databasePath)
{
    {
        // The connection handle and the query live in an inner block because both must be gone
        // before removeDatabase() drops the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("capped"));
        db.setDatabaseName(databasePath);
        // A running backend may hold a lock on the same file; wait up to 5 seconds for it instead
        // of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.prepare(QStringLiteral("UPDATE free_sessions SET ends_at = ?")));
        // Ten seconds back is well past the one-second grace that the cap test configures.
        query.addBindValue(QDateTime::currentDateTimeUtc().addSecs(-10).toString(Qt::ISODateWithMs));
        QVERIFY(query.exec());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("capped"));
}

} // namespace

class TestBackendWireGuard : public QObject
{
    Q_OBJECT

    const QString ns = QStringLiteral("vskb%1").arg(getpid());
    // Linux allows at most 15 characters in an interface name. The process id keeps parallel runs
    // apart.
    const QString device = QStringLiteral("vskb%1").arg(getpid()).left(15);
    QProcess wireguard;

    // A socket in the file system is not confined to a network namespace, so the backend can reach
    // the device from outside.
    QString socketPath() const { return QStringLiteral("/var/run/wireguard/%1.sock").arg(device); }
    // Exit code of the latest wg() call; the next call overwrites it, so read it straight away.
    int lastExit = -1;
    QString wg(const QStringList &arguments)
    {
        return run(QStringLiteral("ip"),
            QStringList {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("wg")} + arguments,
            &lastExit);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class.
        if (geteuid() != 0)
            QSKIP("needs root for a network namespace and a WireGuard device");
        if (QStandardPaths::findExecutable(QStringLiteral("wireguard-go")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("wg")).isEmpty())
            QSKIP("needs wireguard-go and wireguard-tools");
        int code = 0;
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), ns}, &code);
        QCOMPARE(code, 0);
        // With -f wireguard-go stays in the foreground, and ip netns exec replaces itself with it,
        // so this QProcess is the daemon itself and cleanup can stop it.
        wireguard.start(QStringLiteral("ip"),
            {QStringLiteral("netns"), QStringLiteral("exec"), ns, QStringLiteral("wireguard-go"), QStringLiteral("-f"),
                device});
        QVERIFY(wireguard.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath()), 10000);
        // The socket exists a moment before wireguard-go serves it.
        int served = 1;
        // The macro repeats the whole comma expression: run wg, copy its exit code, test the copy.
        // The outer parentheses keep the commas from splitting the macro's arguments.
        QTRY_VERIFY_WITH_TIMEOUT((wg({QStringLiteral("show"), device}), served = lastExit, served == 0), 10000);
    }

    // Ignores exit codes and checks the process state, so it also copes with a setup that stopped
    // halfway.
    void cleanupTestCase()
    {
        run(QStringLiteral("ip"), {QStringLiteral("-n"), ns, QStringLiteral("link"), QStringLiteral("del"), device});
        if (wireguard.state() != QProcess::NotRunning) {
            wireguard.terminate();
            if (!wireguard.waitForFinished(5000))
                wireguard.kill();
        }
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), ns});
        // A killed process cannot remove its own socket file.
        QFile::remove(socketPath());
    }

    void issuedPeersAppearOnTheDeviceAndLeaveWithTheirLease()
    {
        BackendProcess backend({QStringLiteral("--server-device"), QStringLiteral("1=") + socketPath(),
            QStringLiteral("--server-endpoint"), QStringLiteral("1=10.77.0.1:51820")});
        JsonHttp http(backend.baseUrl());

        const auto grant = http.post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("wg-device")}, {QStringLiteral("server_id"), 1}});
        QCOMPARE(grant.status, 200);
        const QString config
            = grant.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("config")).toString();
        QVERIFY(config.contains(QStringLiteral("Endpoint = 10.77.0.1:51820")));

        // The device speaks with the server's key and knows the new peer.
        const QString serverKey = config.section(QStringLiteral("PublicKey = "), 1).section(u'\n', 0, 0);
        QCOMPARE(wg({QStringLiteral("show"), device, QStringLiteral("public-key")}).trimmed(), serverKey);
        QCOMPARE(
            wg({QStringLiteral("show"), device, QStringLiteral("listen-port")}).trimmed(), QStringLiteral("51820"));
        // section() with index 1 keeps what follows the first "Address = ", and the second call
        // keeps that up to the line end.
        const QString address = config.section(QStringLiteral("Address = "), 1).section(u'\n', 0, 0);
        const QString allowed = wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")});
        QVERIFY2(allowed.contains(address), qPrintable(allowed));

        const QString token
            = grant.body.value(QStringLiteral("data")).toObject().value(QStringLiteral("session_token")).toString();
        QCOMPARE(http.post(QStringLiteral("/free/disconnect"), {{QStringLiteral("session_token"), token}}).status, 200);
        // Checked without polling: the peer has to be off the device by the time the disconnect is
        // answered.
        QVERIFY(!wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")}).contains(address));
    }

    void peersComeBackAfterARestart()
    {
        BackendProcess backend({QStringLiteral("--server-device"), QStringLiteral("1=") + socketPath()});
        JsonHttp http(backend.baseUrl());
        const auto grant = http.post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("kept")}, {QStringLiteral("server_id"), 1}});
        QCOMPARE(grant.status, 200);
        const QString address = grant.body.value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("config"))
                                    .toString()
                                    .section(QStringLiteral("Address = "), 1)
                                    .section(u'\n', 0, 0);
        backend.stop();
        // A device that lost its state (recreated, say) gets the peers again.
        wg({QStringLiteral("set"), device, QStringLiteral("peer"),
            wg({QStringLiteral("show"), device, QStringLiteral("peers")}).trimmed(), QStringLiteral("remove")});
        // The removal above passes the output of "show peers" on as one key, so it relies on the
        // device holding a single peer at that point. This confirms that the peer is really gone
        // before the restart.
        QVERIFY(!wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")}).contains(address));
        backend.start();
        // No polling here either: the peer must be back when start() returns.
        QVERIFY(wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")}).contains(address));
    }

    void freePeerLeavesTheDeviceAfterItsCap_data()
    {
        QTest::addColumn<bool>("whileDown");
        QTest::newRow("while running") << false;
        QTest::newRow("while the backend was down") << true;
    }

    void freePeerLeavesTheDeviceAfterItsCap()
    {
        QFETCH(bool, whileDown);
        // A sweep interval of 3600 seconds cannot come round within the test, so in the "down"
        // case the removal has to come from the start itself. In the other case a sweep is due
        // every second.
        BackendProcess backend({QStringLiteral("--server-device"), QStringLiteral("1=") + socketPath(),
            QStringLiteral("--free-grace-seconds"), QStringLiteral("1"), QStringLiteral("--free-sweep-seconds"),
            whileDown ? QStringLiteral("3600") : QStringLiteral("1")});
        JsonHttp http(backend.baseUrl());
        const auto grant = http.post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("capped")}, {QStringLiteral("server_id"), 1}});
        QCOMPARE(grant.status, 200);
        const QString address = grant.body.value(QStringLiteral("data"))
                                    .toObject()
                                    .value(QStringLiteral("config"))
                                    .toString()
                                    .section(QStringLiteral("Address = "), 1)
                                    .section(u'\n', 0, 0);
        // Without this the later absence would prove nothing.
        QVERIFY(wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")}).contains(address));

        // Stopped before the sessions are moved, so the running backend never sees them expire.
        if (whileDown)
            backend.stop();
        endFreeSessionsInThePast(backend.databasePath());
        if (whileDown)
            backend.start();
        // Removal happens in the backend's own time, so poll: one second of grace is already over,
        // and 10 seconds leave room for several one-second sweeps.
        QTRY_VERIFY_WITH_TIMEOUT(
            !wg({QStringLiteral("show"), device, QStringLiteral("allowed-ips")}).contains(address), 10000);
    }

    void unreachableDeviceRefusesTheGrantAndKeepsNoLease()
    {
        // The directory is fresh and empty, so the socket path inside it leads nowhere.
        QTemporaryDir dir;
        BackendProcess backend(
            {QStringLiteral("--server-device"), QStringLiteral("6=") + dir.filePath(QStringLiteral("missing.sock"))});
        JsonHttp http(backend.baseUrl());
        const auto grant = http.post(QStringLiteral("/free/connect"),
            {{QStringLiteral("device_id"), QStringLiteral("x")}, {QStringLiteral("server_id"), 6}});
        QCOMPARE(grant.status, 503);
        const auto servers = http.get(QStringLiteral("/free/servers")).body.value(QStringLiteral("data")).toArray();
        // A lease left behind by the refused grant would count as one more peer, 141 instead of
        // 140.
        for (const QJsonValue &server : servers) {
            if (server.toObject().value(QStringLiteral("id")).toInt() == 6)
                QCOMPARE(server.toObject().value(QStringLiteral("current_peers")).toInt(), 140); // its seeded load only
        }
    }
};

QTEST_GUILESS_MAIN(TestBackendWireGuard)
#include "tst_backend_wireguard.moc"
