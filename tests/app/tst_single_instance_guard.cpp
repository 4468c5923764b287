/*
 * Checks the guard that lets one copy of the program run, in two layers. The table-driven part
 * hands hand-built /proc/net/tcp text to a static parser and compares the uids it returns, so it
 * needs no socket or special user. The other tests call acquire() on real guards, with a fresh
 * temporary directory for the lock folder and port 0 or a port picked by the system, so runs don't
 * collide with each other or with an installed copy. They tell apart the two things that can
 * refuse a start, the per-user lock and the port, by keeping one of them free while the other is
 * contested.
 */
#include "main/single_instance_guard.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using Outcome = SingleInstanceGuard::Outcome;

namespace {

// The kernel's own layout: the header names two columns that each line gives
// as one.
const QByteArray kTcpHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                              "timeout inode\n";
const QByteArray kTcp6Header = "  sl  local_address                         remote_address                        st "
                               "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

QByteArray line(const QByteArray &local, const QByteArray &state, int uid)
{
    return "   0: " + local + " 00000000:0000 " + state + " 00000000:00000000 00:00000000 00000000 "
        + QByteArray::number(uid).rightJustified(5, ' ') + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

// The same row with 32-digit addresses: four 32-bit words, each byte-swapped on its own rather
// than the address as a whole.
QByteArray line6(const QByteArray &local, const QByteArray &state, int uid)
{
    return "   0: " + local + " 00000000000000000000000000000000:0000 " + state
        + " 00000000:00000000 00:00000000 00000000 " + QByteArray::number(uid).rightJustified(5, ' ')
        + "        0 4242 1 0000000000000000 100 0 0 10 0\n";
}

} // namespace

// QtTest pairs a slot with the one of the same name ending in _data, and runs it once for each row
// that one adds.
class TestSingleInstanceGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Which lines of /proc/net/tcp(6) hold 127.0.0.1:47615 (B9FF), and whose.
    void listenersOfThePort_data()
    {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("ipv6");
        QTest::addColumn<QList<uid_t>>("owners");
        const QList<uid_t> none;
        QTest::newRow("127.0.0.1, listening")
            << kTcpHeader + line("0100007F:B9FF", "0A", 1001) << false << QList<uid_t> {1001};
        QTest::newRow("every IPv4 address")
            << kTcpHeader + line("00000000:B9FF", "0A", 65534) << false << QList<uid_t> {65534};
        QTest::newRow("another loopback address") << kTcpHeader + line("0200007F:B9FF", "0A", 1001) << false << none;
        QTest::newRow("another port") << kTcpHeader + line("0100007F:BA00", "0A", 1001) << false << none;
        // State 01 is an established connection; 0A is listening.
        QTest::newRow("a connection, not a listener")
            << kTcpHeader + line("0100007F:B9FF", "01", 1001) << false << none;
        // Uid 0 appears in the first and third rows but is expected once. QList comparison is
        // ordered, so 0 must also come before 1001.
        QTest::newRow("two owners, each once") << kTcpHeader + line("0100007F:B9FF", "0A", 0)
                + line("00000000:B9FF", "0A", 1001) + line("0100007F:B9FF", "0A", 0)
                                               << false << QList<uid_t> {0, 1001};
        QTest::newRow("only the header") << kTcpHeader << false << none;
        // The row ends after the state, so there is no uid column to read; the parser must drop it
        // rather than index past the end.
        QTest::newRow("a line cut short") << kTcpHeader + "   0: 0100007F:B9FF 00000000:0000 0A\n" << false << none;
        QTest::newRow("an address that is not hex") << kTcpHeader + line("0100007G:B9FF", "0A", 1001) << false << none;
        // The replacement works on the row alone, before it is joined to the header, and 1001
        // occurs there only as the uid.
        QTest::newRow("a uid that is not a number")
            << kTcpHeader + line("0100007F:B9FF", "0A", 1001).replace("1001", "x1") << false << none;
        QTest::newRow("every IPv6 address (takes IPv4 too)")
            << kTcp6Header + line6("00000000000000000000000000000000:B9FF", "0A", 65534) << true
            << QList<uid_t> {65534};
        // The third word holds bytes 00 00 FF FF, hence FFFF0000, and the last is the IPv4 word
        // 0100007F unchanged.
        QTest::newRow("::ffff:127.0.0.1")
            << kTcp6Header + line6("0000000000000000FFFF00000100007F:B9FF", "0A", 7) << true << QList<uid_t> {7};
        QTest::newRow("::1 is another address")
            << kTcp6Header + line6("00000000000000000000000001000000:B9FF", "0A", 7) << true << none;
        // The flag decides the expected address width, so an 8-digit address in a table declared
        // IPv6 matches nothing.
        QTest::newRow("an IPv4 address read as IPv6") << kTcpHeader + line("0100007F:B9FF", "0A", 1001) << true << none;
    }

    void listenersOfThePort()
    {
        QFETCH(QByteArray, table);
        QFETCH(bool, ipv6);
        QFETCH(QList<uid_t>, owners);
        QCOMPARE(SingleInstanceGuard::listenersOf(table, SingleInstanceGuard::kPort, ipv6), owners);
    }

    // This user's lock keeps a second copy away, whatever becomes of the
    // port, and goes with the copy that held it.
    void thisUsersLockIsExclusive()
    {
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("veskvpn"));
        // On the heap so that it can be destroyed mid-test, while the second guard is still in
        // scope.
        auto first = std::make_unique<SingleInstanceGuard>();
        // Port 0: a port of its own, always free.
        QCOMPARE(first->acquire(0, folder), Outcome::Held);
        QVERIFY(first->lockProblem().isEmpty());
        // Qt's permission flags use one hex digit per class, so 0x0077 covers group and others. A
        // folder with mode 0750 would leave 0x0050 here and fail.
        QCOMPARE(QFile::permissions(folder) & 0x0077, QFileDevice::Permissions());

        SingleInstanceGuard second;
        // With port 0 the two guards can't clash over a port, so this refusal can only come from
        // the lock.
        QCOMPARE(second.acquire(0, folder), Outcome::AnotherCopyRuns);
        QVERIFY2(second.errorString().contains(QStringLiteral("this user's lock")), qPrintable(second.errorString()));

        // Destroying the holder must release the lock. The refused second guard is still alive
        // when the third acquires, so it must not have kept anything either.
        first.reset();
        SingleInstanceGuard third;
        QCOMPARE(third.acquire(0, folder), Outcome::Held);
    }

    // A listener of this user's on the port counts as a running copy.
    void aPortHeldByThisUserMeansAnotherCopy()
    {
        // A real listener in this process, on a port the system picks. The lock folder below is
        // new, so only the port can cause the refusal, and the owner found must be this process's
        // effective uid.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir runtime;
        SingleInstanceGuard guard;
        QCOMPARE(
            guard.acquire(holder.serverPort(), runtime.filePath(QStringLiteral("veskvpn"))), Outcome::AnotherCopyRuns);
        QCOMPARE(guard.portHolders(), QList<uid_t> {::geteuid()});
        QVERIFY2(guard.errorString().startsWith(QStringLiteral("127.0.0.1:%1 is taken").arg(holder.serverPort())),
            qPrintable(guard.errorString()));
    }

    // Where the lock cannot be had the port alone guards, and says why.
    void aLockFolderThatIsNotOursLeavesThePortAlone_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("a link in place of the folder") << "link";
        QTest::newRow("a folder of another user's") << "foreign";
        QTest::newRow("a folder where the lock file goes") << "lock-folder";
        QTest::newRow("a link where the lock file goes") << "lock-link";
    }

    // Each setup spoils the lock in a different way, yet acquire() must still return Held on the
    // strength of the port, with lockProblem() filled in.
    void aLockFolderThatIsNotOursLeavesThePortAlone()
    {
        QFETCH(QString, setup);
        QTemporaryDir runtime;
        const QString folder = runtime.filePath(QStringLiteral("veskvpn"));
        const QString elsewhere = runtime.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // Private and owned by this user, so in the link case the target gives no reason for
        // refusal: only the link itself does.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else if (setup == QLatin1String("foreign")) {
            // Only root can give a folder to another uid, so an ordinary run skips this row.
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder away");
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        } else if (setup == QLatin1String("lock-folder")) {
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/instance.lock")));
        } else {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            // The link's target doesn't exist. Opening the lock file with creation and following
            // the link would make "planted" inside the other folder.
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/planted"), folder + QStringLiteral("/instance.lock")));
        }
        SingleInstanceGuard guard;
        QCOMPARE(guard.acquire(0, folder), Outcome::Held);
        QVERIFY(!guard.lockProblem().isEmpty());
        // Nothing may have been written through a link. Hidden and System widen the listing to dot
        // files and special entries, which a plain listing would leave out.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }
};

// Runs on QCoreApplication, so no display is needed. The class is declared in a .cpp file, so its
// moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSingleInstanceGuard)
#include "tst_single_instance_guard.moc"
