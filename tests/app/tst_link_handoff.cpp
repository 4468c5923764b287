/*
 * Checks the handing of a link from one copy of the app to the one already running, over a Unix
 * socket in a runtime folder. LinkHandoff plays both parts: an object listens and emits
 * linkReceived, while the static send() returns an empty string on success and a description of
 * the problem otherwise. A link travels as one line ended by a line feed. A complete but refused
 * line is answered with "no", while an overlong or unfinished one just ends the connection. Both
 * ends share the test's event loop.
 */
#include "main/link_handoff.h"
#include "support/await_task.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

const QString kLink = QStringLiteral("veskvpn://activate?token=HANDED-OVER");
constexpr int kWaitMs = 5000;

// Uses lstat() so that a symbolic link is reported as a link and not as its target. The result
// holds the file type as well as the permissions, so callers mask it with 07777 to compare
// permissions. A failure gives 0, which matches neither a folder nor a socket.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// A runtime folder of the test's own, and the socket path inside it.
struct Runtime
{
    QTemporaryDir dir;
    QString folder() const { return dir.filePath(QStringLiteral("veskvpn")); }
    QString socketPath() const { return folder() + QStringLiteral("/links.sock"); }
};

// What a raw client sees of the listener: the answer, and whether the
// listener closed the connection.
struct RawExchange
{
    QByteArray answer;
    bool closedByListener = false;
};

// Sends the bytes as they are, without the checks that send() makes, and collects the answer until
// the listener hangs up or waitMs has passed. If no connection is made, the result is empty and
// closedByListener is false.
RawExchange exchange(const QString &socketPath, const QByteArray &bytes, int waitMs = kWaitMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kWaitMs))
        return {};
    socket.write(bytes);
    socket.flush();
    RawExchange result;
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired() && socket.state() == QLocalSocket::ConnectedState) {
        // The listener shares this thread, so it can read and answer only while qWait() runs the
        // event loop. A blocking wait on the socket would leave it no turn.
        QTest::qWait(10);
        result.answer += socket.readAll();
    }
    result.answer += socket.readAll();
    result.closedByListener = socket.state() != QLocalSocket::ConnectedState;
    return result;
}

} // namespace

class TestLinkHandoff : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aLinkTravelsToTheRunningCopy()
    {
        Runtime runtime;
        LinkHandoff listener(runtime.socketPath());
        QVERIFY2(listener.listen(), qPrintable(listener.errorString()));
        QSignalSpy received(&listener, &LinkHandoff::linkReceived);

        QCOMPARE(awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)), QString());
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), kLink);
    }

    void folderAndSocketArePrivate()
    {
        Runtime runtime;
        LinkHandoff listener(runtime.socketPath());
        QVERIFY(listener.listen());
        QVERIFY(S_ISDIR(modeOf(runtime.folder())));
        QCOMPARE(modeOf(runtime.folder()) & 07777, mode_t(0700));
        QVERIFY(S_ISSOCK(modeOf(runtime.socketPath())));
        QCOMPARE(modeOf(runtime.socketPath()) & 07777, mode_t(0600));
    }

    void anOpenFolderOfOursIsClosedAgain()
    {
        Runtime runtime;
        QVERIFY(QDir().mkdir(runtime.folder()));
        // Set with chmod() because the mode mkdir() gives depends on the umask: with 022 the
        // folder would be 0755 and not writable by everyone.
        QVERIFY(::chmod(QFile::encodeName(runtime.folder()).constData(), 0777) == 0);
        LinkHandoff listener(runtime.socketPath());
        QVERIFY2(listener.listen(), qPrintable(listener.errorString()));
        QCOMPARE(modeOf(runtime.folder()) & 07777, mode_t(0700));
    }

    // A copy that was killed leaves its socket file behind.
    void aSocketLeftBehindIsReplaced()
    {
        Runtime runtime;
        QVERIFY(QDir().mkdir(runtime.folder()));
        // Bound and then closed without being unlinked: closing a Unix socket does not remove its
        // file, and a new bind() to that path fails until the file is gone.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(runtime.socketPath());
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
        QVERIFY(S_ISSOCK(modeOf(runtime.socketPath())));

        LinkHandoff listener(runtime.socketPath());
        QVERIFY2(listener.listen(), qPrintable(listener.errorString()));
        QCOMPARE(awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)), QString());
    }

    void aPlantedLinkInPlaceOfTheFolderIsRefused()
    {
        Runtime runtime;
        QTemporaryDir elsewhere;
        QVERIFY(QFile::link(elsewhere.path(), runtime.folder()));

        LinkHandoff listener(runtime.socketPath());
        QVERIFY(!listener.listen());
        QVERIFY(!listener.errorString().isEmpty());
        // System and Hidden widen the filter: QDir lists a socket only when System is set, so a
        // plain isEmpty() would miss one.
        QVERIFY(QDir(elsewhere.path()).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));

        // Nor does a sender follow it: the link would go to whoever planted it.
        QLocalServer planted;
        // A working listener waits behind the planted link, so a sender that followed it would
        // leave a connection pending here.
        QVERIFY(planted.listen(elsewhere.filePath(QStringLiteral("links.sock"))));
        QVERIFY(!awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)).isEmpty());
        QVERIFY(!planted.hasPendingConnections());
    }

    void aFolderOfAnotherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to give the folder to another user");
        Runtime runtime;
        QVERIFY(QDir().mkdir(runtime.folder()));
        // With the mode already right, the owner is the reason left for refusing, and the error
        // text below confirms it.
        QVERIFY(::chmod(QFile::encodeName(runtime.folder()).constData(), 0700) == 0);
        QVERIFY(::chown(QFile::encodeName(runtime.folder()).constData(), 65534, 65534) == 0);
        LinkHandoff listener(runtime.socketPath());
        QVERIFY(!listener.listen());
        QVERIFY(listener.errorString().contains(QStringLiteral("another user")));
        QVERIFY(!QFile::exists(runtime.socketPath()));
    }

    void aSenderSendsOnlyLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("not a link") << QStringLiteral("--help");
        QTest::newRow("other scheme") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("line feed inside") << QStringLiteral("veskvpn://a\nveskvpn://b");
        QTest::newRow("oversized") << QStringLiteral("veskvpn://activate?token=") + QString(4000, QLatin1Char('A'));
    }

    void aSenderSendsOnlyLinks()
    {
        QFETCH(QString, text);
        Runtime runtime;
        LinkHandoff listener(runtime.socketPath());
        QVERIFY(listener.listen());
        QSignalSpy received(&listener, &LinkHandoff::linkReceived);
        QVERIFY(!awaitTask(LinkHandoff::send(runtime.socketPath(), text)).isEmpty());
        // Gives a link that slipped through time to arrive; without the pause a count of 0 would
        // prove little.
        QTest::qWait(50);
        QCOMPARE(received.size(), 0);
    }

    // The listener judges what arrives itself, whoever sent it.
    void hostileSendersAreDropped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("answer");
        // Ten bytes over the limit. It is sent with and without the line feed, and both are cut
        // off without an answer, so the listener does not wait for the end of a line that is
        // already too long.
        const QByteArray huge(int(LinkHandoff::kMaxLineBytes) + 10, 'A');
        QTest::newRow("not a link") << QByteArray("hello\n") << QByteArray("no\n");
        QTest::newRow("empty line") << QByteArray("\n") << QByteArray("no\n");
        QTest::newRow("other scheme") << QByteArray("file:///etc/passwd\n") << QByteArray("no\n");
        QTest::newRow("broken UTF-8") << QByteArray("veskvpn://activate?token=\xff\xfe\n") << QByteArray("no\n");
        // Split in two because a hex escape takes in all the hex digits that follow: in \x01B the
        // B would become part of the number and not a letter of its own.
        QTest::newRow("control character") << QByteArray("veskvpn://activate?token=A\x01"
                                                         "B\n")
                                           << QByteArray("no\n");
        QTest::newRow("line too long") << huge + '\n' << QByteArray();
        QTest::newRow("endless line") << huge << QByteArray();
        QTest::newRow("nothing at all") << QByteArray() << QByteArray();
    }

    void hostileSendersAreDropped()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, answer);
        Runtime runtime;
        // Allows 300 ms for a sender to finish and four connections at once. The time has to be
        // well below kWaitMs, since the row that sends nothing is closed only when it runs out.
        LinkHandoff listener(runtime.socketPath(), LinkHandoffLimits {std::chrono::milliseconds(300), 4});
        QVERIFY(listener.listen());
        QSignalSpy received(&listener, &LinkHandoff::linkReceived);

        const RawExchange result = exchange(runtime.socketPath(), bytes);
        QCOMPARE(result.answer, answer);
        QVERIFY(result.closedByListener);
        QCOMPARE(received.size(), 0);

        // And the listener still serves the next copy.
        QCOMPARE(awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)), QString());
        QTRY_COMPARE(received.size(), 1);
    }

    void aSlowSenderDoesNotHoldUpOthers()
    {
        Runtime runtime;
        LinkHandoff listener(runtime.socketPath(), LinkHandoffLimits {std::chrono::milliseconds(1500), 4});
        QVERIFY(listener.listen());
        QSignalSpy received(&listener, &LinkHandoff::linkReceived);

        QLocalSocket slow;
        slow.connectToServer(runtime.socketPath());
        QVERIFY(slow.waitForConnected(kWaitMs));
        slow.write("veskvpn://activate?tok");
        slow.flush();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)), QString());
        // 1500 ms is the time the first sender is allowed, so a listener that served one sender at
        // a time would take about that long.
        QVERIFY2(clock.elapsed() < 1500, "the second sender waited for the first");
        QTRY_COMPARE(received.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QLocalSocket::UnconnectedState, kWaitMs);
        QCOMPARE(received.size(), 1);
    }

    void tooManyConnectionsAreTurnedAway()
    {
        Runtime runtime;
        LinkHandoff listener(runtime.socketPath(), LinkHandoffLimits {std::chrono::milliseconds(800), 2});
        QVERIFY(listener.listen());

        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 2; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(runtime.socketPath());
            QVERIFY(idle.back()->waitForConnected(kWaitMs));
        }
        QTest::qWait(100); // the listener takes both
        // The link is valid, so only the number of connections can turn it away. Even with the 100
        // ms pause, 500 ms of waiting ends before the 800 ms of the idle two, so their places are
        // still taken when it is closed.
        const RawExchange third = exchange(runtime.socketPath(), kLink.toUtf8() + '\n', 500);
        QVERIFY(third.closedByListener);
        QCOMPARE(third.answer, QByteArray());

        // Once the idle ones run out of time there is room again.
        for (auto &socket : idle)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, kWaitMs);
        QCOMPARE(awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)), QString());
    }

    void aSilentListenerEndsTheWaitInTime()
    {
        Runtime runtime;
        QVERIFY(QDir().mkdir(runtime.folder()));
        // Gives the folder the mode a listener would, so that the missing answer is what fails and
        // not the folder.
        QVERIFY(::chmod(QFile::encodeName(runtime.folder()).constData(), 0700) == 0);
        QLocalServer silent;
        QVERIFY(silent.listen(runtime.socketPath()));

        QElapsedTimer clock;
        clock.start();
        const QString problem
            = awaitTask(LinkHandoff::send(runtime.socketPath(), kLink, std::chrono::milliseconds(300)));
        QVERIFY(!problem.isEmpty());
        QVERIFY2(clock.elapsed() < 3000, "the sender waited past its bound");
    }

    void nobodyListening()
    {
        Runtime runtime;
        // Neither the folder nor the socket exists here, so send() must report a problem to its
        // caller.
        QVERIFY(!awaitTask(LinkHandoff::send(runtime.socketPath(), kLink)).isEmpty());
        LinkHandoff noRuntime {QString()};
        QVERIFY(!noRuntime.listen());
    }
};

QTEST_GUILESS_MAIN(TestLinkHandoff)
#include "tst_link_handoff.moc"
