/*
 * Runs the built client as child processes and checks which copy stays and which leaves, judging
 * by exit codes, process state, files on disk and what the copies print on stderr. Each test sets
 * up one contest for the guard port or the per-user lock, starts a first copy or a rival listener,
 * waits until it has taken its place, and only then starts the copy under test. The port is one
 * fixed number shared by the whole machine, so the tests depend on each other's cleanup and cannot
 * run side by side.
 */
#include "support/client_environment.h"
#include "support/guard_port.h"
#include "support/throwaway_user.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Two real copies of the executable on the real guard port.
using namespace vesk::test;

namespace {

// Ceiling for each single wait, not for a whole test; the waits end as soon as their condition
// holds.
constexpr int kWaitMs = 20000;

// Forwards the client's stderr to the test's own output, so readAllStandardError() has nothing to
// return here. Tests that check the client's messages set up their QProcess themselves.
void startClient(QProcess &process, const QTemporaryDir &home)
{
    process.setProcessEnvironment(vesk::test::clientEnvironment(home));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(ZARPHVPN_PATH), {});
}

// Serves as both user and group id, and its value appears again as "uid 65534" in the message
// expected from the client.
constexpr uid_t kNobody = 65534;

// A program of another user's (nobody) listening where the guard listens:
// the socket is made after the switch of user, so the kernel counts it as
// nobody's, and it lives on in `sleep`.
bool startForeignListener(QProcess &holder, const QString &address)
{
    const bool ipv6 = address.contains(u':');
    const QByteArray text = address.toLatin1();
    // Runs in the child between fork and exec. The address is turned into plain bytes beforehand,
    // so no QString work is left for that stretch.
    holder.setChildProcessModifier([ipv6, text] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Groups go first and the user last: after setuid() the process no longer has the right to
        // change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(126);
        // Made without SOCK_CLOEXEC, so the descriptor stays open across exec and `sleep` keeps
        // the port held.
        const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        sockaddr_storage where {};
        socklen_t size = 0;
        if (ipv6) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&where);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(kGuardPort);
            ::inet_pton(AF_INET6, text.constData(), &in6->sin6_addr);
            size = sizeof *in6;
        } else {
            auto *in4 = reinterpret_cast<sockaddr_in *>(&where);
            in4->sin_family = AF_INET;
            in4->sin_port = htons(kGuardPort);
            ::inet_pton(AF_INET, text.constData(), &in4->sin_addr);
            size = sizeof *in4;
        }
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&where), size) != 0 || ::listen(fd, 4) != 0)
            ::_exit(3);
    });
    holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
    // A child that leaves with 126 or 3 never becomes `sleep`, so the wait also ends when the
    // process is gone. The final state check tells the two outcomes apart: a held port alone could
    // belong to some other program that made bind() fail.
    return holder.waitForStarted(kWaitMs)
        && waitUntil([&] { return guardPortIsHeld() || holder.state() != QProcess::Running; })
        && holder.state() == QProcess::Running;
}

// Asks with SIGTERM first and falls back to SIGKILL after kWaitMs. It contains no test assertions,
// so scope guards can call it while a failed test is already returning.
void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished(kWaitMs);
    }
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip all test functions, so a port held from
        // outside gives one clear message instead of several misleading ones.
        if (guardPortIsHeld())
            QFAIL("127.0.0.1:47615 is already held by another program; stop it before running this test");
    }

    void secondCopyExitsWithZeroAndFirstStays()
    {
        QTemporaryDir home;
        QProcess first;
        startClient(first, home);
        // The second copy must not start earlier: until the port is taken, either process could
        // win and the roles would be open.
        QVERIFY2(waitUntil(guardPortIsHeld), "the first copy never took the guard port");

        QProcess second;
        startClient(second, home);
        QVERIFY2(second.waitForFinished(kWaitMs), "the second copy did not exit");
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);

        // Runs the event loop for a moment, so that a first copy that quits in reaction to the
        // second shows up in state().
        QTest::qWait(300);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(guardPortIsHeld());

        // The next test listens on the same port itself, so this one ends only when the port is
        // free again.
        first.terminate();
        QVERIFY(first.waitForFinished(kWaitMs));
        QVERIFY(waitUntil([] { return !guardPortIsHeld(); }));
    }

    void anyProgramHoldingThePortCountsAsAFirstCopy()
    {
        // The listener lives in the test process, under the same user as the client, and speaks no
        // protocol. Being held by this user is enough for the client to leave with 0.
        QTcpServer squatter;
        QVERIFY2(squatter.listen(QHostAddress::LocalHost, kGuardPort), qPrintable(squatter.errorString()));

        QTemporaryDir home;
        QProcess client;
        startClient(client, home);
        QVERIFY2(client.waitForFinished(kWaitMs), "the client did not exit");
        QCOMPARE(client.exitCode(), 0);
        QVERIFY(squatter.isListening());
    }

    // Anyone may listen on a loopback port. When another user's program
    // holds the guard's, this user's client runs all the same and says why
    // it runs without the port; this user's lock still makes a second copy
    // hand over its link and leave.
    void theGuardPortOfAnotherUserDoesNotKeepTheClientAway_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("on 127.0.0.1") << QStringLiteral("127.0.0.1");
        QTest::newRow("on every IPv4 address") << QStringLiteral("0.0.0.0");
        QTest::newRow("on every address, IPv6 and IPv4") << QStringLiteral("::");
    }

    void theGuardPortOfAnotherUserDoesNotKeepTheClientAway()
    {
        QFETCH(QString, address);
        if (::geteuid() != 0)
            QSKIP("needs root, to listen as another user");
        // The kernel provides this table only when IPv6 is available.
        if (address.contains(u':') && !QFileInfo::exists(QStringLiteral("/proc/net/tcp6")))
            QSKIP("no IPv6 on this machine");
        QProcess holder;
        QVERIFY2(startForeignListener(holder, address), "nobody's listener did not start");
        const auto cleanup = qScopeGuard([&] { stopProcess(holder); });

        QTemporaryDir home;
        QTemporaryDir runtime;
        QProcessEnvironment env = vesk::test::clientEnvironment(home);
        // Both copies get this same environment, so the second looks for the link socket where the
        // first one put it, apart from any real session's folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(QStringLiteral(ZARPHVPN_PATH), {});
        // Declared after the temporary folders and the holder's guard, so on any return the client
        // stops first, while its folders still exist and the port is still taken.
        const auto stopFirst = qScopeGuard([&] { stopProcess(first); });
        QVERIFY(first.waitForStarted(kWaitMs));
        const QString links = runtime.filePath(QStringLiteral("veskvpn/links.sock"));
        // Also ends when the client dies. The result is not used, because the checks below report
        // either case together with the client's own output.
        waitUntil([&] { return QFileInfo::exists(links) || first.state() != QProcess::Running; });
        QTest::qWait(500);
        // Reading empties the buffer, so the text is kept once and serves several checks. The
        // pause before it lets late output and a late exit arrive.
        QByteArray said = first.readAllStandardError();
        QVERIFY2(first.state() == QProcess::Running, said.constData());
        QVERIFY2(QFileInfo::exists(links), "the client never listened for links");
        // The address in the message is the guard's own, so the same text is expected for the
        // wildcard rows too.
        QVERIFY2(said.contains("SingleInstanceGuard: 127.0.0.1:47615 is held by another user's program (uid 65534); "
                               "this copy runs on without it"),
            said.constData());

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(ZARPHVPN_PATH), {QStringLiteral("veskvpn://activate?token=FOREIGN-PORT")});
        QVERIFY2(second.waitForFinished(kWaitMs), "the second copy did not leave");
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        said = second.readAllStandardError();
        // The bracketed part matters: it shows that the lock, not the port, turned this copy away.
        QVERIFY2(said.contains("SingleInstanceGuard: another copy is running (this user's lock"), said.constData());
        QVERIFY2(!said.contains("hand-over failed"), said.constData());
        QCOMPARE(first.state(), QProcess::Running);
    }

    // A session without a runtime folder (after su, in a bare X session):
    // Qt's stand-in for one, /tmp/runtime-<user>, is a name anyone may take
    // first. Another user's folder there does not leave this user's client
    // without a home for its links and its lock.
    void aRuntimeFolderNameTakenInTmpDoesNotKeepTheClientAway()
    {
        ThrowawayUser user;
        if (::geteuid() != 0)
            QSKIP("needs root, for an account of its own and another user's folder");
        QVERIFY2(user.exists(), "useradd failed");
        const QString squatted = QStringLiteral("/tmp/runtime-") + user.name();
        user.removeWithUser(squatted);
        // mkdir() fails on an existing folder, so the test never takes over one it did not make.
        QVERIFY(QDir().mkdir(squatted));
        QCOMPARE(::chown(QFile::encodeName(squatted).constData(), kNobody, kNobody), 0);
        // With mode 0700 and nobody as owner, the throwaway user can neither enter the folder nor
        // write to it.
        QCOMPARE(::chmod(QFile::encodeName(squatted).constData(), 0700), 0);

        QTemporaryDir home;
        // QTemporaryDir creates the folder for root alone; without the new owner the client could
        // not create .cache inside it.
        QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), user.uid(), user.gid()), 0);
        QProcessEnvironment env = vesk::test::clientEnvironment(home);
        env.insert(QStringLiteral("USER"), user.name());
        env.insert(QStringLiteral("LOGNAME"), user.name());
        for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
            env.remove(QString::fromLatin1(name));
        QProcess first;
        first.setProcessEnvironment(env);
        user.runAsThisUser(first);
        first.start(QStringLiteral(ZARPHVPN_PATH), {});
        const auto stopFirst = qScopeGuard([&] { stopProcess(first); });
        QVERIFY(first.waitForStarted(kWaitMs));
        const QString folder = home.filePath(QStringLiteral(".cache/veskvpn/run"));
        const QString links = folder + QStringLiteral("/links.sock");
        waitUntil([&] { return QFileInfo::exists(links) || first.state() != QProcess::Running; });
        QTest::qWait(500);
        const QByteArray said = first.readAllStandardError();
        QVERIFY2(first.state() == QProcess::Running, said.constData());
        QVERIFY2(QFileInfo::exists(links), said.constData());
        const QFileInfo private_(folder);
        QCOMPARE(private_.ownerId(), user.uid());
        // Qt's permission flags use one hex digit per class, with group and others in the lowest
        // two. A folder of mode 0750 would leave 0x0050 here, while 0700 leaves nothing.
        QCOMPARE(private_.permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(guardPortIsHeld());

        QProcess second;
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::SeparateChannels);
        user.runAsThisUser(second);
        second.start(QStringLiteral(ZARPHVPN_PATH), {QStringLiteral("veskvpn://activate?token=NO-RUNTIME-DIR")});
        QVERIFY2(second.waitForFinished(kWaitMs), "the second copy did not leave");
        QCOMPARE(second.exitCode(), 0);
        const QByteArray left = second.readAllStandardError();
        // The port is free for the first copy in this test, so either port or lock may turn the
        // second away; the text is matched only up to the part both share.
        QVERIFY2(left.contains("SingleInstanceGuard: another copy is running"), left.constData());
        QVERIFY2(!left.contains("hand-over failed"), left.constData());
        QCOMPARE(first.state(), QProcess::Running);
        // The client has to work around the folder, not claim it. A deleted folder fails here too,
        // since ownerId() then gives -2 as an unsigned number.
        QCOMPARE(QFileInfo(squatted).ownerId(), kNobody);
    }
};

// A QCoreApplication is enough: the test needs an event loop for its processes but no display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
