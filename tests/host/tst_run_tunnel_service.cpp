#include "support/as_user.h"
#include "tunnel_lock.h"
#include "tunnel_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk::host;

// The service process (`zarphvpn /service <file>`) at its boundary: what it
// refuses to read, the folders it makes for itself, the lock nobody else may
// reach, the status it publishes for everyone, and the mark its lock leaves
// for the remover. Every configuration here is one the parser would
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

    // Lets other users look for what they are allowed to see in the folders
    // below, as they may in /run.
    bool openToOthers() { return ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755) == 0; }
    bool makeRunFolders()
    {
        return ensureOwnFolder(m_paths.runDir, TunnelPaths::kRunDirMode)
            && ensureOwnFolder(m_paths.lockDir(), TunnelPaths::kLockDirMode);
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

struct stat statOf(const QString &path)
{
    struct stat info
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

bool chown(const QString &path, uid_t uid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

// What another user tries on the lock: open it as it can, and take it.
bool openAndLock(const QString &path)
{
    for (const int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
        if (fd >= 0) {
            const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
            ::close(fd);
            if (locked)
                return true;
        }
    }
    return false;
}

bool createIn(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/planted")).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// A process of its own that takes the lock and publishes that it runs, as
// the tunnel does, until it is stopped (it releases the lock) or killed.
class PublishingTunnel
{
public:
    explicit PublishingTunnel(const TunnelPaths &paths, std::optional<TunnelStats> stats = std::nullopt)
    {
        int up[2], stop[2];
        if (::pipe(up) != 0 || ::pipe(stop) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(up[0]);
            ::close(stop[1]);
            TunnelLock lock(paths);
            const bool published = lock.acquire() && lock.markRunning() && (!stats || lock.publishStats(*stats));
            [[maybe_unused]] const ssize_t written = ::write(up[1], published ? "y" : "n", 1);
            char any;
            [[maybe_unused]] const ssize_t read = ::read(stop[0], &any, 1);
            lock.release();
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(stop[0]);
        m_stop = stop[1];
        char answer = 'n';
        m_published = m_pid > 0 && ::read(up[0], &answer, 1) == 1 && answer == 'y';
        ::close(up[0]);
    }
    ~PublishingTunnel() { end(SIGKILL); }

    bool published() const { return m_published; }
    void stop()
    {
        ::close(m_stop);
        m_stop = -1;
        end(0);
    }
    void kill() { end(SIGKILL); }
    // Killed, and left for its parent to collect: a zombie, as a tunnel
    // under a parent that does not reap is.
    bool killWithoutCollecting()
    {
        if (m_pid <= 0 || ::kill(m_pid, SIGKILL) != 0)
            return false;
        siginfo_t info {};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) == 0;
    }

private:
    void end(int signal)
    {
        if (m_pid <= 0)
            return;
        if (signal)
            ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        if (m_stop >= 0)
            ::close(m_stop);
        m_stop = -1;
    }

    pid_t m_pid = -1;
    int m_stop = -1;
    bool m_published = false;
};

} // namespace

class TestRunTunnelService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void refusesWhatItMustNotRead_data()
    {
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
        QTest::newRow("state folder is a link") << "state-link"
                                                << "is not a folder of ours";
        QTest::newRow("run folder is a file") << "run-file"
                                              << "is not a folder of ours";
        QTest::newRow("run folder is a link") << "run-link"
                                              << "is not a folder of ours";
        QTest::newRow("run folder of another user") << "run-foreign"
                                                    << "is not a folder of ours";
        QTest::newRow("lock folder is a link") << "lock-link"
                                               << "is not a folder of ours";
        QTest::newRow("lock folder of another user") << "lock-foreign"
                                                     << "is not a folder of ours";
    }

    void refusesWhatItMustNotRead()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Scratch s;
        QString config = s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly);
        if (setup == QLatin1String("fifo")) {
            config = s.path(QStringLiteral("fifo.conf"));
            QCOMPARE(::mkfifo(QFile::encodeName(config).constData(), 0600), 0);
        } else if (setup == QLatin1String("folder")) {
            config = s.path(QStringLiteral("folder.conf"));
            QVERIFY(QDir().mkdir(config));
        } else if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(config, s.path(QStringLiteral("link.conf"))));
            config = s.path(QStringLiteral("link.conf"));
        } else if (setup == QLatin1String("missing")) {
            config = s.path(QStringLiteral("missing.conf"));
        } else if (setup == QLatin1String("large")) {
            config = s.write(QStringLiteral("large.conf"), kRefusedConfig + QByteArray(64 * 1024, '#'), kOwnerOnly);
        } else if (setup == QLatin1String("group-writable")) {
            QFile::setPermissions(config, kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::WriteGroup);
        } else if (setup == QLatin1String("world-writable")) {
            QFile::setPermissions(config, kOwnerOnly | QFileDevice::ReadOther | QFileDevice::WriteOther);
        } else if (setup == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give a file away");
            QCOMPARE(::chown(QFile::encodeName(config).constData(), 65534, 65534), 0);
        } else if (setup == QLatin1String("state-link")) {
            QVERIFY(QDir().mkdir(s.path(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(s.path(QStringLiteral("elsewhere")), s.paths().stateDir));
        } else if (setup == QLatin1String("run-file")) {
            s.write(QStringLiteral("run"), "", kOwnerOnly);
        } else if (setup == QLatin1String("run-link") || setup == QLatin1String("lock-link")) {
            QVERIFY(QDir().mkdir(s.path(QStringLiteral("elsewhere"))));
            if (setup == QLatin1String("lock-link"))
                QVERIFY(QDir().mkdir(s.paths().runDir));
            QVERIFY(QFile::link(s.path(QStringLiteral("elsewhere")),
                setup == QLatin1String("run-link") ? s.paths().runDir : s.paths().lockDir()));
        } else if (setup == QLatin1String("run-foreign") || setup == QLatin1String("lock-foreign")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give a folder away");
            QVERIFY(QDir().mkpath(s.paths().lockDir()));
            QVERIFY(chown(
                setup == QLatin1String("run-foreign") ? s.paths().runDir : s.paths().lockDir(), vesk::test::kNobody));
        }
        if (setup != QLatin1String("foreign") && ::geteuid() != 0)
            message.replace(QStringLiteral("root"), QStringLiteral("this user"));

        const Result result = s.runService(config);
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.startsWith("[VeskVPN] RunTunnelService: "), result.err.constData());
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/veskvpn-owned")));
        if (setup.endsWith(QLatin1String("-link")))
            QCOMPARE(modeOf(s.path(QStringLiteral("elsewhere"))), mode_t(0755)); // not chmod'ed through the link
        QVERIFY(!QFileInfo::exists(s.path(QStringLiteral("elsewhere/tunnel.pid"))));
    }

    void makesItsOwnFolders()
    {
        Scratch s;
        s.paths().stateDir = s.path(QStringLiteral("var/lib/veskvpn")); // not even the parent exists
        QVERIFY(QDir().mkdir(s.paths().runDir));
        QFile::setPermissions(
            s.paths().runDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner); // as a umask may leave it
        QCOMPARE(s.runService(s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly)).code, 1);
        QCOMPARE(modeOf(s.paths().stateDir), mode_t(0700));
        QCOMPARE(modeOf(s.paths().runDir), mode_t(0755)); // the desktop reads the tunnel's status here
        QCOMPARE(modeOf(s.paths().lockDir()), mode_t(0700));
        QCOMPARE(modeOf(s.paths().pidFile()), mode_t(0600));
    }

    // A run folder left open to others (a wrong mode, a hand-made folder):
    // what another user put there while it was open is not taken for ours.
    void takesBackFoldersLeftOpenToOthers()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it plants another user's file");
        Scratch s;
        QVERIFY(QDir().mkpath(s.paths().lockDir()));
        QCOMPARE(::chmod(QFile::encodeName(s.paths().runDir).constData(), 0777), 0);
        QCOMPARE(::chmod(QFile::encodeName(s.paths().lockDir()).constData(), 0777), 0);
        const QString planted = s.write(QStringLiteral("run/private/tunnel.pid"), "", kOwnerOnly);
        QVERIFY(chown(planted, vesk::test::kNobody));
        QFile held(planted); // open, as a user holding its lock keeps it
        QVERIFY(held.open(QIODevice::ReadOnly));

        QCOMPARE(s.runService(s.write(QStringLiteral("refused.conf"), kRefusedConfig, kOwnerOnly)).code, 1);
        QCOMPARE(modeOf(s.paths().runDir), mode_t(0755));
        QCOMPARE(modeOf(s.paths().lockDir()), mode_t(0700));
        const struct stat lock = statOf(s.paths().pidFile());
        QVERIFY(S_ISREG(lock.st_mode));
        QCOMPARE(lock.st_uid, uid_t(0));
        QCOMPARE(lock.st_mode & 07777, mode_t(0600));
        struct stat plantedNow
        {
        };
        QCOMPARE(::fstat(held.handle(), &plantedNow), 0);
        QVERIFY(lock.st_ino != plantedNow.st_ino); // a file of our own, not the one the user holds open
        QCOMPARE(plantedNow.st_uid, vesk::test::kNobody); // and nothing of ours written into theirs
        QCOMPARE(plantedNow.st_size, 0);
    }

    // Whoever may open the lock file may take the lock, and every start
    // would then find "another tunnel" running. Other users may only read
    // the published status.
    void otherUsersCannotReachTheLock()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it acts as another user");
        Scratch s;
        QVERIFY(s.openToOthers());
        QVERIFY(s.makeRunFolders());
        const TunnelPaths paths = s.paths();
        {
            TunnelLock lock(paths);
            QVERIFY(lock.acquire());
            QVERIFY(lock.markRunning());
            QCOMPARE(
                vesk::test::asUser([&] { return TunnelLock::publishedRunning(paths); }), std::optional<bool>(true));
        }
        // Between two runs, when the lock is free for the taking.
        QVERIFY(QFile::exists(paths.pidFile()));
        QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedRunning(paths); }), std::optional<bool>(false));
        QCOMPARE(vesk::test::asUser([&] { return openAndLock(paths.pidFile()); }), std::optional<bool>(false));
        QCOMPARE(vesk::test::asUser([&] { return createIn(paths.runDir) || createIn(paths.lockDir()); }),
            std::optional<bool>(false));
        QVERIFY(openAndLock(paths.pidFile())); // root may, so the check can tell
    }

    // The desktop believes only a status of root's that nobody else could
    // have written, naming a process that still lives.
    void publishedStatusCountsOnlyALiveTunnel_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("running");
        QTest::newRow("up") << "up" << true;
        QTest::newRow("stopped") << "stopped" << false;
        QTest::newRow("killed: the status stays behind") << "killed" << false;
        QTest::newRow("killed, not yet collected") << "zombie" << false;
        QTest::newRow("nothing published yet") << "starting" << false;
        QTest::newRow("status writable by others") << "file-writable" << false;
        QTest::newRow("status is a link") << "link" << false;
        QTest::newRow("status of another user") << "foreign" << false;
        QTest::newRow("run folder writable by others") << "folder-writable" << false;
    }

    void publishedStatusCountsOnlyALiveTunnel()
    {
        QFETCH(QString, setup);
        QFETCH(bool, running);
        Scratch s;
        QVERIFY(s.makeRunFolders());
        if (setup == QLatin1String("starting")) {
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire());
            QCOMPARE(TunnelLock::publishedRunning(s.paths()), running);
            return;
        }
        const TunnelStats traffic {123456789012, 42, 1700000000};
        PublishingTunnel tunnel(s.paths(), traffic);
        QVERIFY(tunnel.published());
        QVERIFY(TunnelLock::publishedRunning(s.paths()));
        QCOMPARE(TunnelLock::publishedStats(s.paths()), std::optional<TunnelStats>(traffic));
        QCOMPARE(modeOf(s.paths().statusFile()), mode_t(0644));
        const QByteArray status = QFile::encodeName(s.paths().statusFile());
        if (setup == QLatin1String("stopped")) {
            tunnel.stop();
        } else if (setup == QLatin1String("killed")) {
            tunnel.kill();
            QVERIFY(QFile::exists(s.paths().statusFile()));
        } else if (setup == QLatin1String("zombie")) {
            QVERIFY(tunnel.killWithoutCollecting());
        } else if (setup == QLatin1String("file-writable")) {
            QCOMPARE(::chmod(status.constData(), 0666), 0);
        } else if (setup == QLatin1String("link")) {
            QVERIFY(QFile::rename(s.paths().statusFile(), s.path(QStringLiteral("status"))));
            QVERIFY(QFile::link(s.path(QStringLiteral("status")), s.paths().statusFile()));
        } else if (setup == QLatin1String("foreign")) {
            if (::geteuid() != 0)
                QSKIP("needs root to give a file away");
            QVERIFY(chown(s.paths().statusFile(), vesk::test::kNobody));
        } else if (setup == QLatin1String("folder-writable")) {
            QCOMPARE(::chmod(QFile::encodeName(s.paths().runDir).constData(), 0777), 0);
        }
        QCOMPARE(TunnelLock::publishedRunning(s.paths()), running);
        // The counters are believed exactly when the tunnel is.
        QCOMPARE(TunnelLock::publishedStats(s.paths()), running ? std::optional<TunnelStats>(traffic) : std::nullopt);
    }

    // The desktop reads the traffic without root; the tunnel's status stays
    // 0644 and root's each time it is published again.
    void otherUsersReadTheTunnelsTraffic()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it acts as another user");
        Scratch s;
        QVERIFY(s.openToOthers());
        QVERIFY(s.makeRunFolders());
        const TunnelPaths paths = s.paths();
        TunnelLock lock(paths);
        QVERIFY(lock.acquire());
        QVERIFY(!lock.publishStats({1, 2, 3})); // nothing is published before the tunnel is up
        QVERIFY(lock.markRunning());
        QVERIFY(!TunnelLock::publishedStats(paths)); // up, no counters yet
        QVERIFY(TunnelLock::publishedRunning(paths));
        for (const TunnelStats &traffic : {TunnelStats {0, 148, 0}, TunnelStats {9000, 12000, 1700000123}}) {
            QVERIFY(lock.publishStats(traffic));
            QCOMPARE(modeOf(paths.statusFile()), mode_t(0644));
            QCOMPARE(statOf(paths.statusFile()).st_uid, uid_t(0));
            QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedStats(paths) == traffic; }),
                std::optional<bool>(true));
        }
        QCOMPARE(
            QDir(paths.runDir).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("tunnel.status")});
        lock.release();
        QCOMPARE(vesk::test::asUser([&] { return TunnelLock::publishedStats(paths).has_value(); }),
            std::optional<bool>(false));
    }

    // A status that names our own live process but says something other
    // than the service writes is not read as counters.
    void malformedTrafficIsNotBelieved_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("running");
        QTest::newRow("a signed count") << QByteArray("+1 2 3\n") << true;
        QTest::newRow("a negative count") << QByteArray("-1 2 3\n") << true;
        QTest::newRow("two counts") << QByteArray("1 2\n") << true;
        QTest::newRow("four counts") << QByteArray("1 2 3 4\n") << true;
        QTest::newRow("not a number") << QByteArray("1 x 3\n") << true;
        QTest::newRow("past 64 bits") << QByteArray("99999999999999999999 2 3\n") << true;
        QTest::newRow("a third line") << QByteArray("1 2 3\n4 5 6\n") << false;
        QTest::newRow("no line end") << QByteArray("1 2 3") << false;
    }

    void malformedTrafficIsNotBelieved()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, running);
        Scratch s;
        QVERIFY(s.makeRunFolders());
        QFile self(QStringLiteral("/proc/self/stat"));
        QVERIFY(self.open(QIODevice::ReadOnly));
        const QByteArray stat = self.readAll();
        const QByteArray started = stat.mid(stat.lastIndexOf(')') + 2).split(' ').at(19);
        s.write(QStringLiteral("run/tunnel.status"), QByteArray::number(::getpid()) + ' ' + started + '\n' + line,
            kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QCOMPARE(TunnelLock::publishedRunning(s.paths()), running);
        QVERIFY(!TunnelLock::publishedStats(s.paths()));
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
        QVERIFY(s.makeRunFolders());
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths())); // never ran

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
            QVERIFY(lock.acquire(&leftovers));
            QVERIFY(leftovers);
        }
        QVERIFY(!TunnelLock::lastRunEndedCleanly(s.paths()));
        {
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire(&leftovers));
            lock.leftoversCleanedUp();
        }
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths()));

        {
            TunnelLock lock(s.paths());
            QVERIFY(lock.acquire());
            lock.release(TunnelLock::End::Unclean);
        }
        TunnelLock::forgetLeftovers(s.paths()); // what the remover does after cleaning up
        QVERIFY(TunnelLock::lastRunEndedCleanly(s.paths()));
    }
};

QTEST_GUILESS_MAIN(TestRunTunnelService)
#include "tst_run_tunnel_service.moc"
