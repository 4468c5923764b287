#include "support/client_environment.h"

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
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

class Client
{
public:
    explicit Client(const QTemporaryDir &home) : m_socketPath(home.filePath(QStringLiteral("automation.sock")))
    {
        QProcessEnvironment env = vesk::test::clientEnvironment(home);
        env.insert(QStringLiteral("VESKVPN_AUTOMATION_SOCKET"), m_socketPath);
        env.insert(QStringLiteral("VESKVPN_API_BASE_URL"), QStringLiteral("http://127.0.0.1:%1/api").arg(closedPort()));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ZARPHVPN_PATH), {});
    }
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool connectAutomation()
    {
        if (!m_process.waitForStarted(kWaitMs))
            return false;
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            m_socket.connectToServer(m_socketPath);
            if (m_socket.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    QString ask(const QString &command)
    {
        m_socket.write(command.toUtf8() + '\n');
        m_socket.flush();
        QDeadlineTimer deadline(kWaitMs);
        while (!m_socket.canReadLine() && !deadline.hasExpired())
            m_socket.waitForReadyRead(100);
        return QString::fromUtf8(m_socket.readLine()).trimmed();
    }

    QProcess &process() { return m_process; }

private:
    QString m_socketPath;
    QProcess m_process;
    QLocalSocket m_socket;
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
        QTemporaryDir home;
        Client client(home);
        QVERIFY2(client.connectAutomation(), "the client never opened its automation socket");
        QCOMPARE(client.ask(QStringLiteral("state")), QStringLiteral("VpnConnectionState.disconnected"));

        if (closeFirst) {
            QCOMPARE(client.ask(QStringLiteral("window close")), QStringLiteral("ok"));
            // Closing never ends the process.
            QTest::qWait(200);
            QCOMPARE(client.process().state(), QProcess::Running);
            QCOMPARE(client.ask(QStringLiteral("state")), QStringLiteral("VpnConnectionState.disconnected"));
        }

        QCOMPARE(client.ask(QStringLiteral("tray Quit")), QStringLiteral("ok"));
        QVERIFY2(client.process().waitForFinished(kWaitMs), "the client did not end after Quit");
        QCOMPARE(client.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.process().exitCode(), 0);
    }

    void unknownCommandsAreRefused()
    {
        QTemporaryDir home;
        Client client(home);
        QVERIFY(client.connectAutomation());
        QCOMPARE(client.ask(QStringLiteral("tray Reboot")), QStringLiteral("error: no tray item Reboot"));
        QCOMPARE(client.ask(QStringLiteral("rm -rf /")), QStringLiteral("error: unknown command"));
        QCOMPARE(client.process().state(), QProcess::Running);
    }
};

QTEST_MAIN(TestTrayQuit)
#include "tst_tray_quit.moc"
