#include "support/client_environment.h"
#include "support/guard_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Two real copies of the client: the second, started with a link as a
// browser starts it, hands the link to the first and leaves.
using namespace vesk::test;

namespace {

constexpr int kWaitMs = 20000;
const QString kLink = QStringLiteral("veskvpn://activate?token=E2E-HANDOFF");

QProcessEnvironment environmentWith(const QTemporaryDir &home, const QTemporaryDir &runtime)
{
    QProcessEnvironment env = vesk::test::clientEnvironment(home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    return env;
}

void startClient(QProcess &process, const QProcessEnvironment &env, const QStringList &arguments = {})
{
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral(ZARPHVPN_PATH), arguments);
}

// What the running copy answers to one line sent straight to its socket.
QByteArray answerTo(const QString &socketPath, const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs))
        return "(no connection)";
    socket.write(line);
    QByteArray answer;
    QDeadlineTimer deadline(kWaitMs);
    while (!answer.contains('\n') && !deadline.hasExpired() && socket.waitForReadyRead(100))
        answer += socket.readAll();
    return answer + socket.readAll();
}

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Runs a second copy with `arguments` to its end; its error output.
QByteArray runSecondCopy(const QProcessEnvironment &env, const QStringList &arguments, int &exitCode)
{
    QProcess second;
    startClient(second, env, arguments);
    if (!second.waitForFinished(kWaitMs)) {
        second.kill();
        second.waitForFinished(kWaitMs);
        exitCode = -1;
        return second.readAllStandardError();
    }
    exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    return second.readAllStandardError();
}

} // namespace

class TestLinkHandoffE2e : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A copy of an earlier test may still be on its way out.
        if (!waitUntil([] { return !guardPortIsHeld(); }))
            QFAIL("127.0.0.1:47615 is already held by another program; stop it before running this test");
    }

    void aSecondCopyHandsItsLinkToTheFirst()
    {
        QTemporaryDir home;
        QTemporaryDir runtime;
        const QProcessEnvironment env = environmentWith(home, runtime);
        const QString socketPath = runtime.filePath(QStringLiteral("veskvpn/links.sock"));

        QProcess first;
        startClient(first, env);
        QVERIFY2(waitUntil(guardPortIsHeld), "the first copy never took the guard port");
        QVERIFY2(waitUntil([&] { return S_ISSOCK(modeOf(socketPath)) || first.state() != QProcess::Running; }),
            "the first copy never listened for links");
        QVERIFY2(first.state() == QProcess::Running, "the first copy ended: another program took the guard port first");
        QCOMPARE(modeOf(runtime.filePath(QStringLiteral("veskvpn"))) & 07777, mode_t(0700));
        // The socket is narrowed to 0600 right after it appears (0700 from Qt,
        // already private: its folder is 0700 and ours).
        QVERIFY(waitUntil([&] { return (modeOf(socketPath) & 07777) == mode_t(0600); }));

        // The running copy takes links and turns away anything else.
        QCOMPARE(answerTo(socketPath, kLink.toUtf8() + '\n'), QByteArray("ok\n"));
        QCOMPARE(answerTo(socketPath, QByteArray("file:///etc/passwd\n")), QByteArray("no\n"));

        int exitCode = -1;
        const QByteArray errors = runSecondCopy(env, {kLink}, exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(!errors.contains("hand-over failed"), errors.constData());
        // The token is never written to any log.
        QVERIFY(!errors.contains("E2E-HANDOFF"));

        // Without a link the second copy leaves as before, and says why: a
        // start that ends at once without a word looks like a crash.
        const QByteArray plainStart = runSecondCopy(env, {}, exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(plainStart.contains("SingleInstanceGuard: another copy is running"), plainStart.constData());

        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!first.readAllStandardError().contains("E2E-HANDOFF"));
        first.terminate();
        QVERIFY(first.waitForFinished(kWaitMs));
    }

    // Where the first copy's socket cannot be found the link is not lost
    // silently: the second copy says so and still leaves with 0.
    void aSecondCopyThatFindsNoListenerSaysSo()
    {
        QTemporaryDir home;
        QTemporaryDir runtime;
        QTemporaryDir otherRuntime;
        QProcess first;
        startClient(first, environmentWith(home, runtime));
        QVERIFY2(waitUntil(guardPortIsHeld), "the first copy never took the guard port");

        int exitCode = -1;
        const QByteArray errors = runSecondCopy(environmentWith(home, otherRuntime), {kLink}, exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(errors.contains("LinkHandoff: hand-over failed:"), errors.constData());
        QVERIFY(!errors.contains("E2E-HANDOFF"));

        first.terminate();
        QVERIFY(first.waitForFinished(kWaitMs));
    }
};

QTEST_GUILESS_MAIN(TestLinkHandoffE2e)
#include "tst_link_handoff_e2e.moc"
