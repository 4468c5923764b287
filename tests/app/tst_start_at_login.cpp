/*
 * Checks that turning start-at-login on or off keeps two things in step: a desktop entry in the
 * autostart folder and a stored preference. The first tests look at the entry's text alone, the
 * next drive the service against real files, and the last go through the settings notifier in a
 * provider container. Each test that touches files works under a temporary folder of its own, so
 * the tests share no state and need no order. A restart is played by building a second container
 * over the same folder, which leaves the files on disk as the only link between the two.
 */
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/autostart_service.h"
#include "support/await_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

constexpr auto kProgram = "/usr/lib/veskvpn/zarphvpn";

// A file that cannot be opened reads as empty, the same as an empty file, so comparisons are only
// telling when the expected text is not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces what the file held. The parent folder must already exist, because opening for writing
// creates the file but no folders.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Returns the value of the first line that starts with the key and an equals sign. Matching from
// the line's start keeps "Exec" from finding "TryExec=". For "Exec=a" the key has 4 characters, so
// the value starts at index 5. A missing key gives an empty value.
QByteArray line(const QByteArray &text, const QByteArray &key)
{
    for (const QByteArray &l : text.split('\n')) {
        if (l.startsWith(key + '='))
            return l.mid(key.size() + 1);
    }
    return {};
}

// Uses lstat so that a link is reported as a link and not as its target. The result holds the file
// type as well as the permissions, so callers mask with 07777 or test with S_ISREG. Zero means
// that nothing could be read at the path.
mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// A configuration home of the test's own, with a preference file beside it.
struct Home
{
    // Deletes the folder and all it holds when the Home goes out of scope, so a Home must outlive
    // the services and containers that use its paths.
    QTemporaryDir dir;
    // Only names the folder. It does not exist until a test or the service makes it, which lets
    // tests start from a truly empty state.
    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QString entry() const { return config() + QStringLiteral("/autostart/veskvpn.desktop"); }
    QString preferences() const { return dir.filePath(QStringLiteral("veskvpn.conf")); }
    // Each call builds a new service, so a later isEnabled() on another instance has to find its
    // answer on disk.
    std::shared_ptr<AutostartService> autostart(const QString &program = QString::fromLatin1(kProgram)) const
    {
        return std::make_shared<AutostartService>(config(), program);
    }
    // Both overrides are needed: they point the preferences and the autostart entry at this Home
    // instead of the user's own files.
    std::unique_ptr<ProviderContainer> container(const QString &program = QString::fromLatin1(kProgram)) const
    {
        return std::make_unique<ProviderContainer>(std::vector<Override> {
            preferenceStoreProvider.overrideWithValue(std::make_shared<PreferenceStore>(preferences())),
            autostartServiceProvider.overrideWithValue(autostart(program)),
        });
    }
    // Reads the file through its own QSettings rather than the container, so it shows what was
    // really stored. An absent key gives nullopt, which keeps "never stored" apart from a stored
    // false.
    std::optional<bool> storedSetting() const
    {
        QSettings settings(preferences(), QSettings::IniFormat);
        if (!settings.contains(QStringLiteral("start_at_login")))
            return std::nullopt;
        return settings.value(QStringLiteral("start_at_login")).toBool();
    }
};

// Sets a variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // A null value unsets the variable, while an empty one that is not null sets it to the empty
    // string. Only the pointer to the name is kept, so the name must outlive the object; the
    // callers pass literals.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    // The flag decides between restoring and unsetting, so a variable that was set but empty does
    // not come back as unset.
    ~ScopedEnv() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestStartAtLogin : public QObject
{
    Q_OBJECT
private Q_SLOTS:

    // ----- the entry's text -----

    void execAndTryExecAreQuotedForTheDesktopEntryFormat_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("exec");
        QTest::addColumn<QByteArray>("tryExec");
        // The expected values are written with the escaping spelled out:
        // inside the quotes a backslash precedes the special characters, and
        // the value as a whole doubles every backslash once more.
        const QByteArray bs(1, '\\');
        // Character 34 is the double quote.
        const QByteArray q(1, char(34));
        QTest::newRow("installed") << QString::fromLatin1(kProgram)
                                   << q + "/usr/lib/veskvpn/zarphvpn" + q + " --start-minimized"
                                   << QByteArray("/usr/lib/veskvpn/zarphvpn");
        QTest::newRow("blank in the path")
            << QStringLiteral("/opt/Vesk VPN/zarphvpn") << q + "/opt/Vesk VPN/zarphvpn" + q + " --start-minimized"
            << QByteArray("/opt/Vesk VPN/zarphvpn");
        // Inside the quotes the dollar sign and the backtick each get one backslash, which the
        // second pass doubles, so two stand in the file. TryExec is not quoted and keeps the path
        // as it is.
        QTest::newRow("shell characters stay literal")
            << QStringLiteral("/home/a/$(id)/`x`/zarphvpn")
            << q + "/home/a/" + bs + bs + "$(id)/" + bs + bs + "`x" + bs + bs + "`/zarphvpn" + q + " --start-minimized"
            << QByteArray("/home/a/$(id)/`x`/zarphvpn");
        // In Exec the quote becomes backslash-quote and then two backslashes and a quote; the
        // single backslash becomes two and then four. TryExec only goes through the second pass,
        // so its backslash is doubled and its quote stays bare.
        QTest::newRow("quote and backslash")
            << QStringLiteral("/tmp/a") + QChar(34) + QStringLiteral("b") + QChar(u'\\') + QStringLiteral("c/zarphvpn")
            << q + "/tmp/a" + bs + bs + q + "b" + bs + bs + bs + bs + "c/zarphvpn" + q + " --start-minimized"
            << QByteArray("/tmp/a") + q + "b" + bs + bs + "c/zarphvpn";
        // Exec doubles the percent sign, since %u would otherwise be a field code. TryExec has no
        // field codes and keeps a single one.
        QTest::newRow("percent is not a field code")
            << QStringLiteral("/opt/100%u/zarphvpn") << q + "/opt/100%%u/zarphvpn" + q + " --start-minimized"
            << QByteArray("/opt/100%u/zarphvpn");
    }

    void execAndTryExecAreQuotedForTheDesktopEntryFormat()
    {
        QFETCH(QString, program);
        QFETCH(QByteArray, exec);
        QFETCH(QByteArray, tryExec);
        const QByteArray text = AutostartService::entryText(program);
        QCOMPARE(line(text, "Exec"), exec);
        QCOMPARE(line(text, "TryExec"), tryExec);
        QCOMPARE(line(text, "Type"), QByteArray("Application"));
        QVERIFY(text.startsWith("[Desktop Entry]\n"));

        // The desktop's own checker agrees (where it is installed).
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // Without the tool the row still counts as passed, on the strength of the comparisons
        // above.
        if (validator.isEmpty())
            return;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("veskvpn.desktop"));
        QVERIFY(writeFile(file, text));
        QProcess check;
        // Merging the channels puts messages from standard error into the text searched below.
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validator, {file});
        QVERIFY(check.waitForFinished(10000));
        const QByteArray said = check.readAll();
        QVERIFY2(check.exitCode() == 0 && !said.contains("error"), said.constData());
    }

    void pathsThatCannotBeWrittenSafelyAreRefused_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("relative") << QStringLiteral("zarphvpn");
        QTest::newRow("empty") << QString();
        // A line feed would add keys of its own to the entry.
        QTest::newRow("line feed") << QStringLiteral("/tmp/x\nExec=/bin/sh");
        QTest::newRow("carriage return") << QStringLiteral("/tmp/x\r/zarphvpn");
        QTest::newRow("control character") << QStringLiteral("/tmp/x") + QChar(0x01) + QStringLiteral("/zarphvpn");
    }

    void pathsThatCannotBeWrittenSafelyAreRefused()
    {
        QFETCH(QString, program);
        QVERIFY_THROWS_EXCEPTION(AutostartError, AutostartService::entryText(program));
    }

    // ----- writing and removing it -----

    void enableWritesTheEntryInAFolderItMakes()
    {
        Home home;
        auto autostart = home.autostart();
        QVERIFY(!autostart->isEnabled());
        // Neither the configuration folder nor the autostart folder exists yet, so this call has
        // to make both.
        autostart->enable();
        QVERIFY(autostart->isEnabled());
        QCOMPARE(readFile(home.entry()), AutostartService::entryText(QString::fromLatin1(kProgram)));
        QCOMPARE(modeOf(home.entry()) & 07777, mode_t(0644));
        QCOMPARE(modeOf(home.config() + QStringLiteral("/autostart")) & 07777, mode_t(0700));
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(home.config() + QStringLiteral("/autostart")).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("veskvpn.desktop")});

        autostart->disable();
        QVERIFY(!autostart->isEnabled());
        QVERIFY(!QFile::exists(home.entry()));
        // Twice, or with no folder at all, is no error.
        autostart->disable();
        Home empty;
        empty.autostart()->disable();
    }

    void enableReplacesAnOlderEntryWhole()
    {
        Home home;
        home.autostart(QStringLiteral("/old/place/zarphvpn"))->enable();
        home.autostart()->enable();
        QCOMPARE(readFile(home.entry()), AutostartService::entryText(QString::fromLatin1(kProgram)));
    }

    void aLinkPlantedAsTheEntryIsReplacedNeverFollowed()
    {
        Home home;
        QVERIFY(QDir().mkpath(home.config() + QStringLiteral("/autostart")));
        const QString victim = home.dir.filePath(QStringLiteral("victim"));
        QVERIFY(writeFile(victim, "precious\n"));
        QVERIFY(QFile::link(victim, home.entry()));
        // A link is not an entry of ours.
        QVERIFY(!home.autostart()->isEnabled());

        home.autostart()->enable();
        QCOMPARE(readFile(victim), QByteArray("precious\n"));
        QVERIFY(S_ISREG(modeOf(home.entry())));

        // QFile::link does not overwrite an existing name, so the regular file that enable() left
        // must go first.
        QVERIFY(QFile::remove(home.entry()));
        QVERIFY(QFile::link(victim, home.entry()));
        home.autostart()->disable();
        // exists() follows links and would report a dangling one as absent, hence the separate
        // isSymLink() check.
        QVERIFY(!QFileInfo::exists(home.entry()) && !QFileInfo(home.entry()).isSymLink());
        QCOMPARE(readFile(victim), QByteArray("precious\n"));
    }

    void anAutostartFolderThatIsALinkIsRefused()
    {
        Home home;
        QVERIFY(QDir().mkpath(home.config()));
        const QString elsewhere = home.dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, home.config() + QStringLiteral("/autostart")));

        QVERIFY_THROWS_EXCEPTION(AutostartError, home.autostart()->enable());
        // Hidden files are counted too, so a temporary file left behind the link would also fail
        // the test.
        QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QVERIFY(!home.autostart()->isEnabled());
    }

    void theConfigurationHomeFollowsXdgConfigHome_data()
    {
        QTest::addColumn<QByteArray>("xdgConfigHome");
        QTest::addColumn<QString>("expected"); // relative to the test's folder
        // ABS is a marker for the temporary folder, which does not exist yet when the rows are
        // built.
        QTest::newRow("absolute") << QByteArray("ABS/xdg") << QStringLiteral("xdg/autostart");
        QTest::newRow("unset") << QByteArray() << QStringLiteral("home/.config/autostart");
        QTest::newRow("empty") << QByteArray("") << QStringLiteral("home/.config/autostart");
        // The base directory specification ignores a relative value.
        QTest::newRow("relative") << QByteArray("xdg") << QStringLiteral("home/.config/autostart");
    }

    void theConfigurationHomeFollowsXdgConfigHome()
    {
        QFETCH(QByteArray, xdgConfigHome);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        // Cuts the three marker letters and keeps the slash: "ABS/xdg" becomes the folder's path
        // followed by "/xdg".
        if (xdgConfigHome.startsWith("ABS/"))
            xdgConfigHome = QFile::encodeName(dir.path()) + xdgConfigHome.mid(3);
        // HOME is redirected as well, because the unset, empty and relative rows fall back to
        // .config below it. Both guards must live until the folder has been compared.
        ScopedEnv home("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        ScopedEnv xdg("XDG_CONFIG_HOME", xdgConfigHome);
        // The empty first argument makes the service take the configuration home from the
        // environment.
        QCOMPARE(AutostartService({}, QString::fromLatin1(kProgram)).autostartFolder(), dir.filePath(expected));
    }

    // ----- the setting -----

    void theSettingIsOffOnAFreshInstallAndSurvivesARestart()
    {
        Home home;
        {
            // The block destroys this container before the next is built, so the value read there
            // can only come from the files.
            auto container = home.container();
            QCOMPARE(container->read(settingsProvider).startAtLogin, false);
            awaitTask(container->notifier(settingsProvider).setStartAtLogin(true));
            QCOMPARE(container->read(settingsProvider).startAtLogin, true);
            QVERIFY(QFile::exists(home.entry()));
            QCOMPARE(home.storedSetting(), std::optional<bool>(true));
        }
        {
            auto container = home.container();
            QCOMPARE(container->read(settingsProvider).startAtLogin, true);
            awaitTask(container->notifier(settingsProvider).setStartAtLogin(false));
            QCOMPARE(container->read(settingsProvider).startAtLogin, false);
            QVERIFY(!QFile::exists(home.entry()));
            QCOMPARE(home.storedSetting(), std::optional<bool>(false));
        }
        QCOMPARE(home.container()->read(settingsProvider).startAtLogin, false);
    }

    void anEntryThatCannotBeWrittenLeavesTheSettingAsItWas()
    {
        Home home;
        QVERIFY(QDir().mkpath(home.config()));
        // A plain file holds the folder's name, so the folder cannot be made and enable() fails.
        QVERIFY(writeFile(home.config() + QStringLiteral("/autostart"), "a file, not a folder"));
        auto container = home.container();
        QVERIFY_THROWS_EXCEPTION(
            AutostartError, awaitTask(container->notifier(settingsProvider).setStartAtLogin(true)));
        QCOMPARE(container->read(settingsProvider).startAtLogin, false);
        // Expects nullopt rather than false: the failed attempt must not have stored any value.
        QCOMPARE(home.storedSetting(), std::nullopt);
    }

    void aSettingThatCannotBeStoredLeavesTheEntryAsItWas()
    {
        Home home;
        // The preference file cannot be written: a folder stands in its place.
        QVERIFY(QDir().mkpath(home.preferences()));
        auto container = home.container();
        QVERIFY_THROWS_EXCEPTION(
            std::exception, awaitTask(container->notifier(settingsProvider).setStartAtLogin(true)));
        QCOMPARE(container->read(settingsProvider).startAtLogin, false);
        QVERIFY(!QFileInfo::exists(home.entry()));

        // Puts the entry there directly through the service, since the setting cannot be stored.
        // Switching off must then fail as well and leave the entry enabled.
        home.autostart()->enable();
        QVERIFY_THROWS_EXCEPTION(
            std::exception, awaitTask(container->notifier(settingsProvider).setStartAtLogin(false)));
        QVERIFY(home.autostart()->isEnabled());
    }

    void atStartTheEntryIsRefreshedOrTheSettingFollowsItsRemoval()
    {
        Home home;
        home.autostart(QStringLiteral("/old/place/zarphvpn"))->enable();
        {
            // The inner scope destroys the QSettings object, which writes the value to disk before
            // a container reads it.
            QSettings settings(home.preferences(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("start_at_login"), true);
        }
        // The program moved (an upgrade, another build): the entry follows.
        home.container()->notifier(settingsProvider).reconcileStartAtLogin();
        QCOMPARE(readFile(home.entry()), AutostartService::entryText(QString::fromLatin1(kProgram)));

        // The desktop's own session settings removed it: the setting is off.
        QVERIFY(QFile::remove(home.entry()));
        // A new container stands for the next start, now with the setting stored as on and the
        // entry gone.
        auto container = home.container();
        container->notifier(settingsProvider).reconcileStartAtLogin();
        QCOMPARE(container->read(settingsProvider).startAtLogin, false);
        QCOMPARE(home.storedSetting(), std::optional<bool>(false));
        // Reconciling must not bring back an entry that was removed; it turns the setting off
        // instead.
        QVERIFY(!QFile::exists(home.entry()));
    }

    void atStartAnOffSettingTouchesNothing()
    {
        Home home;
        // Someone else's entry under our name stays as it is while the
        // setting is off.
        QVERIFY(QDir().mkpath(home.config() + QStringLiteral("/autostart")));
        QVERIFY(writeFile(home.entry(), "[Desktop Entry]\nExec=/usr/bin/true\n"));
        // No preference was ever stored here, so the setting has its default, off.
        home.container()->notifier(settingsProvider).reconcileStartAtLogin();
        QCOMPARE(readFile(home.entry()), QByteArray("[Desktop Entry]\nExec=/usr/bin/true\n"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStartAtLogin)
#include "tst_start_at_login.moc"
