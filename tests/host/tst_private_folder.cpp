/*
 * Checks where the program puts its runtime folder and when it accepts a folder as private, using
 * real folders, links and owners below a temporary directory. The first test changes the
 * environment and compares the chosen paths; the second follows one fallback folder from missing
 * to made; the third hands unsuitable folders to each use and looks at the result and at what was
 * changed on disk. Environment restores the variables at the end of each test, so rows do not
 * affect each other. Rows that need another user's folder are skipped without root.
 */
#include "private_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk::channel;

namespace {

// lstat looks at a link itself, not at its target. The result holds the file type as well as the
// permissions, so callers mask with 07777 to compare a mode; 0 stands for a path that cannot be
// read.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Sets the variables for one test and puts back what was there.
class Environment
{
public:
    // A null string removes the variable, while an empty but non-null one sets it to nothing.
    void set(const char *name, const QString &value)
    {
        // Only the first call for a name saves it; a second set() would otherwise store the test's
        // own value as the one to put back.
        if (!m_saved.contains(name))
            m_saved.insert(name, {qEnvironmentVariableIsSet(name), qgetenv(name)});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value));
    }
    ~Environment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it->first)
                qputenv(it.key().constData(), it->second);
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    // The flag says whether the variable was set at all, because qgetenv gives an empty array both
    // for an unset variable and for an empty one.
    QMap<QByteArray, std::pair<bool, QByteArray>> m_saved;
};

} // namespace

class TestPrivateFolder : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The session's runtime folder when it is truly ours; otherwise one in
    // the user's cache folder, never a name under /tmp.
    void whereTheRuntimeFolderIs_data()
    {
        QTest::addColumn<QString>("runtime"); // "private", "open", "foreign", "link", "relative", "" (unset)
        QTest::addColumn<bool>("cacheHome");
        QTest::addColumn<QString>("expected"); // under the test's folder
        QTest::newRow("the session's, private") << "private" << false << "runtime/veskvpn";
        QTest::newRow("none from the session") << "" << false << "home/.cache/veskvpn/run";
        // XDG_CACHE_HOME takes the place of the whole home/.cache part, so the expected path has
        // no .cache in it.
        QTest::newRow("none, with XDG_CACHE_HOME") << "" << true << "cache/veskvpn/run";
        QTest::newRow("the session's, open to others") << "open" << false << "home/.cache/veskvpn/run";
        QTest::newRow("the session's, another user's") << "foreign" << false << "home/.cache/veskvpn/run";
        QTest::newRow("the session's, a link") << "link" << false << "home/.cache/veskvpn/run";
        QTest::newRow("the session's, not absolute") << "relative" << false << "home/.cache/veskvpn/run";
    }

    void whereTheRuntimeFolderIs()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, cacheHome);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        Environment env;
        env.set("HOME", dir.filePath(QStringLiteral("home")));
        env.set("XDG_CACHE_HOME", cacheHome ? dir.filePath(QStringLiteral("cache")) : QString());
        const QString folder = dir.filePath(QStringLiteral("runtime"));
        const QByteArray path = QFile::encodeName(folder);
        if (runtime == QLatin1String("link")) {
            // The target is private and ours, so the link is the only reason left to turn this
            // folder down.
            const QString real = dir.filePath(QStringLiteral("real"));
            QCOMPARE(::mkdir(QFile::encodeName(real).constData(), 0700), 0);
            QVERIFY(QFile::link(real, folder));
        } else if (!runtime.isEmpty() && runtime != QLatin1String("relative")) {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            // A separate chmod, because the mode given to mkdir is cut by the umask: under 077 the
            // folder would stay 0700 and the row would test nothing.
            if (runtime == QLatin1String("open"))
                QCOMPARE(::chmod(path.constData(), 0755), 0);
            if (runtime == QLatin1String("foreign")) {
                // Skips only this row; the others run without root.
                if (::geteuid() != 0)
                    QSKIP("needs root to give a folder away");
                QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
            }
        }
        // The relative row creates no folder; its value is refused for its form alone.
        env.set("XDG_RUNTIME_DIR",
            runtime.isEmpty()                          ? QString()
                : runtime == QLatin1String("relative") ? QStringLiteral("runtime")
                                                       : folder);
        QCOMPARE(runtimeFolder(), dir.filePath(expected));
        // The session's folder itself, without the veskvpn part that runtimeFolder() adds below
        // it; empty in every row where the fallback is used.
        QCOMPARE(sessionRuntimeFolder(), runtime == QLatin1String("private") ? folder : QString());
    }

    // Made with its parents, private and ours; afterwards only checked.
    void theFallbackFolderIsMadePrivate()
    {
        QTemporaryDir dir;
        Environment env;
        env.set("HOME", dir.filePath(QStringLiteral("home")));
        env.set("XDG_CACHE_HOME", QString());
        env.set("XDG_RUNTIME_DIR", QString());
        const QString folder = runtimeFolder();
        // Asking for the path has not made a usable folder, and Check reports that rather than
        // making one.
        QCOMPARE(privateFolderProblem(folder, PrivateFolderUse::Check).isEmpty(), false);
        // Not even the home folder exists yet, so Create has to make each level down to
        // home/.cache/veskvpn/run.
        QCOMPARE(privateFolderProblem(folder, PrivateFolderUse::Create), QString());
        QCOMPARE(modeOf(folder) & 07777, mode_t(0700));
        QVERIFY(S_ISDIR(modeOf(folder)));
        QCOMPARE(privateFolderProblem(folder, PrivateFolderUse::Check), QString());
    }

    // What each use makes of a folder that is not private.
    void foldersThatAreNotPrivate_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("use");
        QTest::addColumn<bool>("fine");
        QTest::addColumn<int>("modeAfter");
        const int check = int(PrivateFolderUse::Check);
        const int create = int(PrivateFolderUse::Create);
        const int tighten = int(PrivateFolderUse::CreateAndTighten);
        // The last column is the mode expected afterwards, in octal; 0 means it is not compared.
        // Create makes a missing folder but leaves an existing open one at 0755 and refuses it,
        // while CreateAndTighten brings it to 0700 and accepts it.
        QTest::newRow("open, checked") << "open" << check << false << 0755;
        QTest::newRow("open, to be created") << "open" << create << false << 0755;
        QTest::newRow("open, to be tightened") << "open" << tighten << true << 0700;
        // Nobody else has access at 02700, yet the extra bit is enough for a refusal: the mode has
        // to be 0700 exactly.
        QTest::newRow("setgid, to be created") << "setgid" << create << false << 02700;
        QTest::newRow("a link, to be tightened") << "link" << tighten << false << 0;
        QTest::newRow("a file, to be created") << "file" << create << false << 0;
        // The mode is already 0700, so the owner alone decides; even root, who could change the
        // folder, must refuse it.
        QTest::newRow("another user's, to be tightened") << "foreign" << tighten << false << 0700;
    }

    void foldersThatAreNotPrivate()
    {
        QFETCH(QString, setup);
        QFETCH(int, use);
        QFETCH(bool, fine);
        QFETCH(int, modeAfter);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("veskvpn"));
        const QByteArray path = QFile::encodeName(folder);
        const QString real = dir.filePath(QStringLiteral("real"));
        // Deliberately 0755: if tightening followed the link, this folder would become 0700 and
        // the last check would notice.
        QCOMPARE(::mkdir(QFile::encodeName(real).constData(), 0755), 0);
        if (setup == QLatin1String("link")) {
            QVERIFY(QFile::link(real, folder));
        } else if (setup == QLatin1String("file")) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(::mkdir(path.constData(), 0700), 0);
            if (setup == QLatin1String("open"))
                QCOMPARE(::chmod(path.constData(), 0755), 0);
            // On Linux mkdir ignores the setgid bit in its mode, so it has to be added afterwards.
            if (setup == QLatin1String("setgid"))
                QCOMPARE(::chmod(path.constData(), 02700), 0);
            if (setup == QLatin1String("foreign")) {
                if (::geteuid() != 0)
                    QSKIP("needs root to give a folder away");
                QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
            }
        }
        QString problem;
        const int fd = openPrivateFolder(folder, PrivateFolderUse(use), &problem);
        // The caller owns the descriptor. It is closed at once, since the test needs only to know
        // whether opening worked.
        if (fd >= 0)
            ::close(fd);
        // The descriptor and the message must agree: a refusal always brings a reason, and a
        // success leaves the text empty.
        QCOMPARE(fd >= 0, fine);
        QCOMPARE(problem.isEmpty(), fine);
        if (modeAfter != 0)
            QCOMPARE(modeOf(folder) & 07777, mode_t(modeAfter));
        // What the link points to is never changed.
        QCOMPARE(modeOf(real) & 07777, mode_t(0755));
    }
};

// Runs with a QCoreApplication only, so this test needs no display.
QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_private_folder.moc"
