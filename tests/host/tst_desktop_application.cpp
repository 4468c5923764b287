/*
 * Runs a copy of the program in a temporary folder and checks how it ends and what it prints. An
 * Installation lays out the program and its libraries, and its run() names a mode in the
 * environment, starts the program and collects the result in a Run. Each test builds a new
 * Installation and has to check ok() before running it, so no test sees files changed by another.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

// Owns the temporary folder, so the copy, the links and whatever the program writes there go away
// with the object.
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

    // Waits for the program to end and returns its status, exit code and output. The variables in
    // extra win over the inherited ones, but not over the mode and the runtime folder, which are
    // set last.
    Run run(const QByteArray &mode, const QProcessEnvironment &extra = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Renderer settings from the tester's own session would decide the result, so they are
        // removed first; extra can then put one back on purpose.
        for (const char *name : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "LIBGL_ALWAYS_SOFTWARE"})
            env.remove(QString::fromLatin1(name));
        for (const QString &name : extra.keys())
            env.insert(name, extra.value(name));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VESK_STAND_IN"), QString::fromLatin1(mode));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        process.setProcessEnvironment(env);
        process.start(m_dir.filePath(QStringLiteral("zarphvpn")), {});
        Run run;
        // Also false when the program could not be started at all; that case gets the same
        // message.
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
        QTest::newRow("Qt's software backend asked")
            << QStringLiteral("QT_QUICK_BACKEND") << QStringLiteral("software") << QByteArray("renderer=software alpha=8\n");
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
