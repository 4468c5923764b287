/*
 * Starts the real client without a reachable backend, sends it text commands over its automation
 * socket and checks both the answers and the fate of the process. The tray's Quit has to end it
 * with status 0 from either window state, while closing the window or sending an unknown command
 * has to leave it running. Each case owns a fresh client, which must be connected before it can be
 * asked anything.
 */
#include "support/running_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

// The real client, driven through its test-only automation socket: the tray
// menu's "Quit" must end the process cleanly, whatever the window is doing.
namespace {

constexpr int kWaitMs = 20000;

// A loopback port nobody answers on: the client needs no backend to quit.
quint16 closedPort()
{
    // With no port given, the system picks a free one. The probe closes when it goes out of scope,
    // after its number was read, so connections there are refused unless another program takes the
    // port meanwhile.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The real client, offscreen, with its automation socket.
class Client
{
public:
    // The values are matched by position, so they have to follow the order in which
    // RunningClient's options are declared.
    Client() : m_client({QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()), {}, true, {}, {}, false}) { }

    bool connectAutomation() { return m_client.start(kWaitMs); }
    QString ask(const QString &command) { return m_client.automation().request(command, kWaitMs); }
    QProcess &process() { return m_client.process(); }
    bool waitForExit() { return m_client.waitForExit(kWaitMs); }
    QString whyNotStarted() const { return m_client.whyNotStarted(); }

private:
    vesk::test::RunningClient m_client;
};

} // namespace

class TestTrayQuit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void quitEndsTheProcessWithStatusZero_data()
    {
        QTest::addColumn<bool>("closeFirst");
        QTest::newRow("window shown") << false;
        QTest::newRow("window closed to the tray first") << true;
    }

    void quitEndsTheProcessWithStatusZero()
    {
        QFETCH(bool, closeFirst);
        Client client;
        QVERIFY2(client.connectAutomation(), qPrintable(client.whyNotStarted()));
        QCOMPARE(client.ask(QStringLiteral("state")), QStringLiteral("VpnConnectionState.disconnected"));

        if (closeFirst) {
            QCOMPARE(client.ask(QStringLiteral("window close")), QStringLiteral("ok"));
            // Closing never ends the process.
            QTest::qWait(200);
            QCOMPARE(client.process().state(), QProcess::Running);
            // A process can be alive and yet stuck; an answer shows that the client still handles
            // commands with its window closed.
            QCOMPARE(client.ask(QStringLiteral("state")), QStringLiteral("VpnConnectionState.disconnected"));
        }

        QCOMPARE(client.ask(QStringLiteral("tray Quit")), QStringLiteral("ok"));
        // The "ok" comes from a process that is still alive, so its end is awaited separately. The
        // exit code means something only after a normal exit, hence the status check before it.
        QVERIFY2(client.waitForExit(), "the client did not end after Quit");
        QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process().exitCode(), 0);
    }

    void unknownCommandsAreRefused()
    {
        Client client;
        QVERIFY2(client.connectAutomation(), qPrintable(client.whyNotStarted()));
        QCOMPARE(client.ask(QStringLiteral("tray Reboot")), QStringLiteral("error: no tray item Reboot"));
        QCOMPARE(client.ask(QStringLiteral("rm -rf /")), QStringLiteral("error: unknown command"));
        // A refusal must not cost the session: the same process is still up after both bad
        // commands.
        QCOMPARE(client.process().state(), QProcess::Running);
    }
};

QTEST_MAIN(TestTrayQuit)
#include "tst_tray_quit.moc"
