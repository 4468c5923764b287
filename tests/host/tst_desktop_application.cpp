#include "support/throwaway_user.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// The real executable's desktop role with a stand-in app library beside a
// copy of it: each way the app can end the process ends it with its status,
// never with a crash.
namespace {

// The defaults describe a program that never ended properly: a run that times out keeps them and
// fails the tests' check for a normal exit.
struct Run
{
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QByteArray out, err;
};

class Installation
{
public:
    // A copy of the program (it finds data/ beside its own file, so a link
    // would point back into the build), its desktop library, and the
    // stand-in as the app library.
    Installation()
    {
        const QString program = m_dir.filePath(QStringLiteral("zarphvpn"));
        QDir(m_dir.path()).mkpath(QStringLiteral("data"));
        // The folder data/ has to exist before the links are made in it. The steps stop at the
        // first one that fails, and ok() then returns false.
        m_ok = QFile::copy(QStringLiteral(ZARPHVPN_PATH), program)
            && QFile::link(QStringLiteral(STAND_IN_APP_PATH), m_dir.filePath(QStringLiteral("data/libapp.so")))
            && QFile::link(
                QStringLiteral(DESKTOP_LIBRARY_PATH), m_dir.filePath(QStringLiteral("data/libzarphvpn-desktop.so")));
    }

    bool ok() const { return m_ok; }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Run as `user`, the session gives no runtime folder (as after `su` or
    // in a bare X session), the case worth another account.
    Run run(
        const QByteArray &mode, const QProcessEnvironment &extra = {}, const vesk::test::ThrowawayUser *user = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "LIBGL_ALWAYS_SOFTWARE"})
            env.remove(QString::fromLatin1(name));
        if (user) {
            QFile::setPermissions(
                m_dir.path(), QFile::permissions(m_dir.path()) | QFileDevice::ReadOther | QFileDevice::ExeOther);
            env.insert(QStringLiteral("USER"), user->name());
            env.insert(QStringLiteral("LOGNAME"), user->name());
            for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR", "XDG_CACHE_HOME"})
                env.remove(QString::fromLatin1(name));
            user->runAsThisUser(process);
        }
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VESK_STAND_IN"), QString::fromLatin1(mode));
        if (!user)
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        process.setProcessEnvironment(env);
        process.start(m_dir.filePath(QStringLiteral("zarphvpn")), {});
        Run run;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            run.err = "did not end within 30 s";
            return run;
        }
        run.status = process.exitStatus();
        run.code = process.exitCode();
        run.out = process.readAllStandardOutput();
        run.err = process.readAllStandardError();
        return run;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace

class TestDesktopApplication : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void endings_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("code");
        QTest::newRow("the app destroys the window (tray Quit)") << QByteArray("destroy") << 0;
        QTest::newRow("the window is closed") << QByteArray("close") << 0;
        QTest::newRow("the app refuses to start") << QByteArray("refuse") << 3;
    }

    void endings()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, code);
        Installation installation;
        QVERIFY(installation.ok());
        const Run run = installation.run(mode);
        // The exit code means nothing after a crash, so the status is checked first, with the
        // program's error output as the message.
        QVERIFY2(run.status == QProcess::NormalExit, run.err.constData());
        QCOMPARE(run.code, code);
    }

    void theAppReachesTheTunnelChannel()
    {
        Installation installation;
        QVERIFY(installation.ok());
        const Run run = installation.run("channel");
        QVERIFY2(run.status == QProcess::NormalExit, run.err.constData());
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QByteArray("rx=-1 tx=-1\n"));
    }

    // Without a GPU the window draws with Qt Quick's software renderer, not
    // with OpenGL emulated on the CPU; what the user asked Qt for holds.
    // Either way the window has an alpha channel, for its round corners.
    void theRendererFitsTheMachine_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nothing asked") << QString() << QString() << QByteArray("renderer=software alpha=8\n");
        QTest::newRow("OpenGL asked through the RHI")
            << QStringLiteral("QSG_RHI_BACKEND") << QStringLiteral("opengl") << QByteArray("renderer=opengl alpha=8\n");
        QTest::newRow("Qt's software backend asked") << QStringLiteral("QT_QUICK_BACKEND") << QStringLiteral("software")
                                                     << QByteArray("renderer=software alpha=8\n");
    }

    void theRendererFitsTheMachine()
    {
        QFETCH(QString, variable);
        QFETCH(QString, value);
        QFETCH(QByteArray, expected);
        if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen"))
            QSKIP("the offscreen platform draws with the software renderer whatever is asked; run under X");
        // Only the row that asks for nothing depends on the hardware; the other two run with or
        // without a GPU. The render nodes are device files, which Qt lists only with QDir::System.
        if (variable.isEmpty()
            && !QDir(QStringLiteral("/dev/dri"))
                    .entryList({QStringLiteral("renderD*")}, QDir::AllEntries | QDir::System)
                    .isEmpty())
            QSKIP("this machine has a GPU");
        Installation installation;
        QVERIFY(installation.ok());
        QProcessEnvironment extra;
        if (!variable.isEmpty())
            extra.insert(variable, value);
        const Run run = installation.run("renderer", extra);
        QVERIFY2(run.status == QProcess::NormalExit, run.err.constData());
        QCOMPARE(run.out, expected);
    }

    // Without a runtime folder from the session the place for the
    // configuration is not a name under /tmp that another user may have
    // made first (as Qt's fallback, /tmp/runtime-<user>, is): the installer
    // still gets it, from a private folder in the user's own cache folder.
    void theConfigurationIsHandedOverWhereNoOtherUserCanBlockIt()
    {
        vesk::test::ThrowawayUser user;
        if (::geteuid() != 0)
            QSKIP("needs root, for an account of its own and another user's folder");
        QVERIFY2(user.exists(), "useradd failed");
        // The other user (nobody) was there first.
        const QString squatted = QStringLiteral("/tmp/runtime-") + user.name();
        user.removeWithUser(squatted);
        QVERIFY(QDir().mkdir(squatted));
        QCOMPARE(::chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(squatted).constData(), 0700), 0);

        QTemporaryDir home;
        QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), user.uid(), user.gid()), 0);
        Installation installation;
        QVERIFY(installation.ok());
        // The installer's stand-in runs as the user, as pkexec would start
        // it, and keeps what it was handed.
        const QString pkexec = installation.path(QStringLiteral("pkexec"));
        QFile script(pkexec);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho\n"
                     "cat \"$3\" > \"$HOME/seen\"\n"
                     "echo \"$3\" > \"$HOME/seen-path\"\n"
                     "stat -c '%u %a' \"$(dirname \"$3\")\" > \"$HOME/seen-folder\"\n"
                     "exit 0\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadOther | QFileDevice::ExeOther));

        QProcessEnvironment extra;
        extra.insert(QStringLiteral("HOME"), home.path());
        extra.insert(QStringLiteral("VESKVPN_PKEXEC"), pkexec);
        extra.insert(QStringLiteral("VESK_STAND_IN_CONFIG"), QStringLiteral("[Interface]\nPrivateKey = handed-over\n"));
        const Run run = installation.run("tunnel", extra, &user);
        QVERIFY2(run.status == QProcess::NormalExit, run.err.constData());
        QCOMPARE(run.out, QByteArray("startTunnel=ok\n"));
        const auto read = [&home](const char *name) {
            QFile file(home.filePath(QString::fromLatin1(name)));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
        };
        QCOMPARE(read("seen"), QByteArray("[Interface]\nPrivateKey = handed-over\n"));
        const QString folder = home.filePath(QStringLiteral(".cache/veskvpn/run"));
        QCOMPARE(read("seen-path"), QFile::encodeName(folder) + "/veskvpn.conf\n");
        QCOMPARE(read("seen-folder"), QByteArray::number(user.uid()) + " 700\n");
        // Removed once the installer answered; the other user's folder untouched.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/veskvpn.conf")));
        QCOMPARE(QFileInfo(squatted).ownerId(), 65534u);
        QVERIFY(QDir(squatted).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    void missingAppLibraryIsReported()
    {
        Installation installation;
        QVERIFY(installation.ok());
        // Removes only the link inside the installation; the library it points to stays for the
        // other tests.
        QVERIFY(QFile::remove(installation.path(QStringLiteral("data/libapp.so"))));
        const Run run = installation.run("destroy");
        // A missing library has to end in an ordinary exit with status 1 and a message, not in a
        // crash.
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith("[VeskVPN] Loading the app library failed: "), run.err.constData());
    }
};

// This process needs an event loop but no window of its own, so it gets no GUI application; only
// the program it starts opens one.
QTEST_GUILESS_MAIN(TestDesktopApplication)
#include "tst_desktop_application.moc"
