/*
 * Starts real client processes and checks that the guard port admits one holder at a time: a
 * client that finds it taken exits with status 0, whether the holder is another client or an
 * unrelated listener, and the holder carries on. The cases share that machine-wide port, so each
 * has to leave it free for the next.
 */
#include "support/client_environment.h"
#include "support/guard_port.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// Two real copies of the executable on the real guard port.
using namespace vesk::test;

namespace {

constexpr int kWaitMs = 20000;

void startClient(QProcess &process, const QTemporaryDir &home)
{
    // Returns without waiting for the start to succeed, so callers wait for the port to be taken
    // or the process to end. Error output is forwarded and so shows up in the test's own log.
    process.setProcessEnvironment(vesk::test::clientEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(ZARPHVPN_PATH), {});
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (guardPortIsHeld())
            QFAIL("127.0.0.1:47615 is already held by another program; stop it before running this test");
    }

    void secondCopyExitsWithZeroAndFirstStays()
    {
        QTemporaryDir home;
        QProcess first;
        startClient(first, home);
        QVERIFY2(waitUntil(guardPortIsHeld), "the first copy never took the guard port");

        QProcess second;
        startClient(second, home);
        QVERIFY2(second.waitForFinished(kWaitMs), "the second copy did not exit");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // Gives the first copy time to react to the second's attempt; an exit shortly afterwards
        // would otherwise go unseen.
        QTest::qWait(300);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(guardPortIsHeld());

        first.terminate();
        QVERIFY(first.waitForFinished(kWaitMs));
        // The next case listens on this port itself, so the release is awaited here too.
        QVERIFY(waitUntil([] { return !guardPortIsHeld(); }));
    }

    void anyProgramHoldingThePortCountsAsAFirstCopy()
    {
        QTcpServer squatter;
        QVERIFY2(squatter.listen(QHostAddress::LocalHost, kGuardPort), qPrintable(squatter.errorString()));

        QTemporaryDir home;
        QProcess client;
        startClient(client, home);
        QVERIFY2(client.waitForFinished(kWaitMs), "the client did not exit");
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(squatter.isListening());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
