/*
 * Runs the real program with files and folders from a scratch directory, and checks its exit code,
 * its output and the modes of the folders it leaves. Scratch holds the interface name and the
 * folder paths and passes them on as environment variables at each run, so a test that wants other
 * paths changes paths() first. The last test starts no process: it takes and releases TunnelLock
 * itself and follows the mark from one holder to the next.
 */
#include "tunnel_lock.h"
#include "tunnel_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::host;

// The service process (`zarphvpn /service <file>`) at its boundary: what it
// refuses to read, the folders it makes for itself, and the mark its lock
// leaves for the remover. Every configuration here is one the parser would
// refuse too, so a check that gave way would show up as another message,
// never as a tunnel on this machine.
namespace {

// PostUp names a command that would create a file. The refusal test looks for that file after each
// case, and since the path lies outside the scratch folder, one that was there before fails the
// test too.
const QByteArray kRefusedConfig = "[Interface]\nPostUp = touch /tmp/veskvpn-owned\n";

struct Result
{
    // Stays -1 for a process that was killed or crashed, a value that no normal exit gives.
    int code = -1;
    QByteArray out, err;
};

// The files of one test, in a temporary folder that is removed with the object. The state and run
// folders are only named here and not created, which leaves that to the service or to the test.
class Scratch
{
public:
    Scratch()
    {
        // At most five letters and five digits, within the 15 characters Linux allows for an
        // interface name. Process 4194303, for example, gets vsksv94303.
        m_paths.interfaceName = QStringLiteral("vsksv%1").arg(::getpid() % 100000);
        m_paths.stateDir = m_dir.filePath(QStringLiteral("state"));
        m_paths.runDir = m_dir.filePath(QStringLiteral("run"));
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    TunnelPaths &paths() { return m_paths; }

    QString write(const QString &name, const QByteArray &content, QFile::Permissions permissions)
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(content);
        file.close();
        // Set after writing, so the final mode does not depend on the umask.
        file.setPermissions(permissions);
        return file.fileName();
    }

    Result runService(const QString &config) { return run({QStringLiteral("/service"), config}); }

    // Bounded: a service that blocks on its input is killed and fails.
    Result run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These replace any values inherited from the caller's environment, so the run uses the
        // scratch folders and this test's interface name.
        env.insert(QStringLiteral("VESKVPN_SERVICE_MANAGER"), QStringLiteral("direct"));
        env.insert(QStringLiteral("VESKVPN_DNS_METHOD"), QStringLiteral("file"));
        env.insert(QStringLiteral("VESKVPN_INTERFACE"), m_paths.interfaceName);
        env.insert(QStringLiteral("VESKVPN_STATE_DIR"), m_paths.stateDir);
        env.insert(QStringLiteral("VESKVPN_RUN_DIR"), m_paths.runDir);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ZARPHVPN_PATH), arguments);
        Result result;
        if (!process.waitForFinished(10000)) {
            process.kill();
            // Waits again so that the killed process is gone before the QProcess object is
            // destroyed. The code stays -1, so a comparison with 0 or 1 fails.
            process.waitForFinished(5000);
            result.err = "still running after 10 s";
            return result;
        }
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private:
    QTemporaryDir m_dir;
    TunnelPaths m_paths;
};

// Mode 0600, used wherever permissions are not the subject, so that a refusal has another cause.
constexpr auto kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The permission bits without the file type, or 0 if the path cannot be examined. lstat does not
// follow a link, so a link in place of a folder would show its own mode.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestRunTunnelService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatItMustNotRead_data()
    {
        // The setup column picks a branch of the test below, and the message column is a part of
        // the expected error text.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("a FIFO") << "fifo"
                                << "not a regular file";
        QTest::newRow("a folder") << "folder"
                                  << "not a regular file";
        QTest::newRow("a link to a file") << "link"
                                          << "cannot open the configuration (missing, unreadable or a link)";
        QTest::newRow("missing") << "missing"
                                 << "cannot open the configuration (missing, unreadable or a link)";
        QTest::newRow("larger than 64 KiB") << "large"
                                            << "the configuration is larger than 65536 bytes";
        QTest::newRow("writable by its group") << "group-writable"
                                               << "may be changed by others than";
        QTest::newRow("writable by all") << "world-writable"
                                         << "may be changed by others than";
        QTest::newRow("another user's file") << "foreign"
                                             << "the configuration does not belong to root";
        QTest::newRow("the parser's refusal") << "refused"
                                              << "PostUp is not allowed";
        // In the last two rows the configuration is the plain refused one, yet the expected
        // message is about the folder and not about PostUp.
        QTest::newRow("state folder is a link") << "state-link"
                                                << "is not a folder of ours";
        QTest::newRow("run folder is a file") << "run-file"
                                              << "is not a folder of ours";
    }

    void refusesWhatItMustNotRead()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Scratch s;
        // The starting point of every case. Some branches below point config at another path,
        // others change this file or the folders around it.
        QString config = s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly);
        if (setup == QLatin1String("fifo")) {
            config = s.path(QStringLiteral("fifo.conf"));
            // Nothing writes to this FIFO, so a plain blocking open for reading would wait without
            // end; the limit in run() turns that into a failure.
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
        } else if (setup == QLatin1String("folder")) {
            config = s.path(QStringLiteral("folder.conf"));
            QVERIFY(QDir().mkdir(config));
        } else if (setup == QLatin1String("link")) {
            // The target has the right owner and mode, so the link itself is what must be refused.
            QVERIFY(QFile::link(config, s.path(QStringLiteral("link.conf"))));
            config = s.path(QStringLiteral("link.conf"));
        } else if (setup == QLatin1String("missing")) {
            config = s.path(QStringLiteral("missing.conf"));
        } else if (setup == QLatin1String("large")) {
            // The 46 bytes of the configuration and 65536 of filler make 65582, just over the
            // limit.
            config = s.write(QStringLiteral("large.conf"), kRefusedConfig + QByteArray(64 * 1024, '#'), kOwnerOnly);
        } else if (setup == QLatin1String("group-writable")) {
            QFile::setPermissions(config, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
        } else if (setup == QLatin1String("world-writable")) {
            QFile::setPermissions(config, kOwnerOnly | QFileDevice::ReadOther | QFileDevice::WriteOther);
        } else if (setup == QLatin1String("foreign")) {
            // Changing a file's owner takes root's rights, so a plain user skips this row.
            if (::geteuid() != 0)
                QSKIP("needs root to give a file away");
            QCOMPARE(::chown(QFile::encodeName(config).constData(), 65534, 65534), 0);
        } else if (setup == QLatin1String("state-link")) {
            // Under the usual umask of 022 this folder gets mode 0755, the value compared at the
            // end.
            QVERIFY(QDir().mkdir(s.path(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(s.path(QStringLiteral("elsewhere")), s.paths().stateDir));
        } else if (setup == QLatin1String("run-file")) {
            s.write(QStringLiteral("run"), "", kOwnerOnly);
        }
        if (setup != QLatin1String("foreign") && ::geteuid() != 0)
            message.replace(QStringLiteral("root"), QStringLiteral("this user"));

        const Result result = s.runService(config);
        QCOMPARE(result.code, 1);
        // The prefix has to be the very first output, so nothing else may be written to the error
        // stream before it.
        QVERIFY2(result.err.startsWith("[VeskVPN] RunTunnelService: "), result.err.constData());
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/veskvpn-owned")));
        if (setup == QLatin1String("state-link"))
            QCOMPARE(modeOf(s.path(QStringLiteral("elsewhere"))), mode_t(0755)); // not chmod'ed through the link
    }

    void makesItsOwnFolders()
    {
        Scratch s;
        s.paths().stateDir = s.path(QStringLiteral("var/lib/veskvpn")); // not even the parent exists
        // The two folders cover different cases: the state folder is missing along with its
        // parents, while the run folder exists with mode 0600 and must have its mode corrected.
        QVERIFY(QDir().mkdir(s.paths().runDir));
        QFile::setPermissions(
            s.paths().runDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner); // as a umask may leave it
        // The run still ends with the refusal and code 1, so the folders have to be made even when
        // no tunnel follows.
        QCOMPARE(s.runService(s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly)).code, 1);
        QCOMPARE(modeOf(s.paths().stateDir), mode_t(0700));
        QCOMPARE(modeOf(s.paths().runDir), mode_t(0755)); // the desktop reads the lock here
    }

    // The desktop's time limit runs from this line feed, which pkexec passes
    // through; before it, the user is still in the polkit dialog.
    void installerAndRemoverAnnounceTheirStart()
    {
        Scratch s;
        const QString refused = s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly);
        const Result remove = s.run({QStringLiteral("/svc-remove")});
        // Removing when nothing is installed counts as success.
        QCOMPARE(remove.code, 0);
        QCOMPARE(remove.out, QByteArray("\n"));
        QCOMPARE(remove.err, QByteArray()); // nothing to remove, nothing to say
        const Result install = s.run({QStringLiteral("/svc-install"), refused});
        QCOMPARE(install.code, 1);
        // The line feed comes although the installation is refused, so it marks the start and not
        // a success.
        QCOMPARE(install.out, QByteArray("\n"));
        QCOMPARE(s.runService(refused).out, QByteArray()); // not an elevated copy
    }

    // The lock file tells the remover whether anything may have been left.
    void lockMarksAnUncleanEndUntilCleanedUp()
    {
        Scratch s;
        // The lock is used here without the service, so the test makes the run folder itself.
        QVERIFY(ensureOwnFolder(s.paths().runDir, TunnelPaths::kRunDirMode));
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths())); // never ran

        // Starts as true so that the check below passes only if acquire() writes false.
        bool leftovers = true;
        {
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire(&leftovers));
            QVERIFY(!leftovers);
            QVERIFY(!TunnelLock::lastRunEndedCleanly(s.paths())); // running
            lock.release(TunnelLock::End::Unclean); // a device that died: the kill switch stays
        }
        QVERIFY(!TunnelLock::lastRunEndedCleanly(s.paths()));
        {
            TunnelLock lock(s.paths()); // a next run that gives up before cleaning
            // The mark of the unclean run reaches the next holder through leftovers. This block
            // ends without release() or a cleanup, and the mark must outlast it.
            QVERIFY(lock.acquire(&leftovers));
            QVERIFY(leftovers);
        }
        QVERIFY(!TunnelLock::lastRunEndedCleanly(s.paths()));
        {
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire(&leftovers));
            // Again no release(), but after this call the end of the block counts as a clean end,
            // unlike in the block before.
            lock.leftoversCleanedUp();
        }
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths()));

        {
            // Sets the mark anew, so that the check after forgetLeftovers() does not pass on the
            // strength of the cleanup above.
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire());
            lock.release(TunnelLock::End::Unclean);
        }
        // Called on the class with the paths alone, after the block above has given up its lock.
        TunnelLock::forgetLeftovers(s.paths()); // what the remover does after cleaning up
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths()));
    }
};

QTEST_GUILESS_MAIN(TestRunTunnelService)
#include "tst_run_tunnel_service.moc"
