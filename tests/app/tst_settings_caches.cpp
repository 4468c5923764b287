/*
 * Checks the preference file and what is kept in it: settings, the free session, the server list,
 * the plan and the device key, with the device name tested at the end. A test usually plants text
 * in a temporary file, opens a PreferenceStore on it, and compares what a notifier or cache
 * service reads with what the row expects. Opening the same path again stands in for a restart, so
 * a value found there has gone through the disk. The file tests also cover damage, special files,
 * missing permissions and file modes, some of them with a child process or a second thread so that
 * a blocked call cannot hang the run.
 */
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/clock.h"
#include "core/services/device_key_service.h"
#include "support/await_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// The one server record the cache tests share. It has id 7 and no region code, so a test that
// needs a second server copies it and changes those fields.
Server nairobi()
{
    return Server::fromJson(QJsonDocument::fromJson(
        R"({"id":7,"name":"Kenya","hostname":"ke-7","city":"Nairobi","country_code":"KE",
                                    "status":"active","current_peers":1,"max_peers":10})")
                                .object());
}

// A preference file of the test's own, as the platform would keep it.
struct Store
{
    // The folder is deleted with the Store, so a Store must outlive the preference stores and
    // containers opened from it.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("veskvpn.conf")); }
    // Each call makes a new store object on the same path. Tests use this to look at the file with
    // fresh eyes after another object has written to it.
    std::shared_ptr<PreferenceStore> open() const { return std::make_shared<PreferenceStore>(path()); }
    // Writes past PreferenceStore with Qt's own INI writer, so a test can plant values the client
    // would not write itself. The QSettings is destroyed on return, which flushes the value to
    // disk before the test goes on.
    void raw(const QString &key, const QVariant &value) const
    {
        QSettings settings(path(), QSettings::IniFormat);
        settings.setValue(key, value);
    }
    // Overrides the store provider with one on the temporary file, so the settings notifier under
    // test works there and not on the preferences of whoever runs the tests.
    std::unique_ptr<ProviderContainer> container() const
    {
        return std::make_unique<ProviderContainer>(
            std::vector<Override> {preferenceStoreProvider.overrideWithValue(open())});
    }
};

// Only for literals known to parse: the result is dereferenced without a check.
LocalTimestamp at(const QString &text)
{
    return *LocalTimestamp::parse(text);
}

// What PreferenceStore::fileProblem says of `path`, asked as a plain user:
// run as root (CI), the check runs in a child that has become nobody, since
// root may read and write anything. Files under `tree` are given to that
// user first. "none" when there is no problem.
QString fileProblemAsAUser(const QString &tree, const QString &path)
{
    const auto asText
        = [](const std::optional<QString> &problem) { return problem ? *problem : QStringLiteral("none"); };
    // An ordinary user is already bound by the permission bits, so the check can run in this
    // process.
    if (::geteuid() != 0)
        return asText(PreferenceStore::fileProblem(path));
    constexpr uid_t kNobody = 65534;
    // Hidden and System are needed to list every layout, since FIFOs and broken links count as
    // system entries. lchown changes a link itself; chown would follow the dangling link of one
    // row and fail on its missing target.
    QDirIterator it(
        tree, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody) != 0)
            return QStringLiteral("chown failed");
    // The iterator yields what is below the tree, not the tree itself, so that folder stays
    // root's. QTemporaryDir makes it 0700, and without 0755 the other user could not even reach
    // the files inside.
    if (::chmod(QFile::encodeName(tree).constData(), 0755) != 0)
        return QStringLiteral("chmod failed");
    // The child writes its answer to ends[1] and the parent reads it from ends[0].
    int ends[2];
    if (::pipe(ends) != 0)
        return QStringLiteral("pipe failed");
    // Giving up root through setresuid cannot be undone, so it happens in a child; the test
    // process itself stays root for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        // Sent back if any step of the change of user fails. It matches no expected problem, so
        // the row fails instead of passing on a check made as root.
        QByteArray answer = "could not become nobody";
        // The order matters: groups and group id go first, because once the user id is dropped the
        // process may no longer change them. Clearing the supplementary groups keeps root's group
        // memberships from granting access.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0
            && ::setresuid(kNobody, kNobody, kNobody) == 0)
            answer = asText(PreferenceStore::fileProblem(path)).toUtf8();
        // The child leaves through _exit, so it runs neither the exit handlers nor the static
        // destructors it inherited from the test process, and does not flush buffers copied from
        // it.
        const ssize_t written = ::write(ends[1], answer.constData(), size_t(answer.size()));
        ::_exit(written == answer.size() ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray answer;
    char buffer[4096];
    pollfd reader {ends[0], POLLIN, 0};
    // The parent has closed its own write end, so read returns 0 once the child is gone. Each wait
    // lasts at most 5 seconds: if the check hangs, the loop ends with an empty answer, which no
    // row accepts. The child is then killed in any case, so waitpid cannot hang either.
    while (::poll(&reader, 1, 5000) > 0) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, got);
    }
    ::close(ends[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return QString::fromUtf8(answer);
}

} // namespace

// Both types are used as columns of test data, which QTest stores through Qt's meta type system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(vesk::ThemeMode)

class TestSettingsCaches : public QObject
{
    Q_OBJECT
private Q_SLOTS:

    // ----- settings -----

    void freshInstallDefaults()
    {
        Store store;
        // The container is a temporary that is gone after this statement, so the settings are
        // taken as a copy. No file has been written yet: these are the values used when every key
        // is missing.
        const AppSettings s = store.container()->read(settingsProvider);
        QCOMPARE(s.autoConnect, false);
        QCOMPARE(s.killSwitch, false);
        QCOMPARE(s.dnsServers, QStringLiteral("8.8.8.8,1.1.1.1"));
        QCOMPARE(s.lastServerId, std::nullopt);
        QCOMPARE(s.themeMode, ThemeMode::dark);
        QCOMPARE(s.lanAccess, false);
    }

    void changesSurviveARestart()
    {
        Store store;
        {
            // The inner block destroys this container before the next one is opened, so the values
            // compared below can only come from the file.
            auto container = store.container();
            auto &settings = container->notifier(settingsProvider);
            awaitTask(settings.setAutoConnect(true));
            awaitTask(settings.setKillSwitch(true));
            awaitTask(settings.setDnsServers(QString()));
            awaitTask(settings.setLastServerId(42));
            awaitTask(settings.setThemeMode(ThemeMode::light));
            awaitTask(settings.setLanAccess(true));
            QCOMPARE(container->read(settingsProvider).lastServerId, std::optional<qint64>(42));
        }
        const AppSettings s = store.container()->read(settingsProvider);
        QCOMPARE(s.autoConnect, true);
        QCOMPARE(s.killSwitch, true);
        QCOMPARE(s.dnsServers, QString()); // empty stays empty, not the default
        QCOMPARE(s.lastServerId, std::optional<qint64>(42));
        QCOMPARE(s.themeMode, ThemeMode::light);
        QCOMPARE(s.lanAccess, true);
        // Reads the file without PreferenceStore to pin the key names and the stored text. A
        // change to either would pass the round trip above but lose the settings in files already
        // written.
        QSettings raw(store.path(), QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("last_server_id")).toString(), QStringLiteral("42"));
        QCOMPARE(raw.value(QStringLiteral("lan_access")).toString(), QStringLiteral("true"));
        QCOMPARE(raw.value(QStringLiteral("theme_mode")).toString(), QStringLiteral("light"));
    }

    void themeNames_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("system") << "system" << ThemeMode::system;
        QTest::newRow("light") << "light" << ThemeMode::light;
        QTest::newRow("dark") << "dark" << ThemeMode::dark;
        // Names are matched by exact case, so "Light" is as unknown as "sepia", and both give
        // dark, the default.
        QTest::newRow("capital Light") << "Light" << ThemeMode::dark;
        QTest::newRow("unknown") << "sepia" << ThemeMode::dark;
    }

    void themeNames()
    {
        QFETCH(QString, stored);
        QFETCH(ThemeMode, mode);
        Store store;
        store.raw(QStringLiteral("theme_mode"), stored);
        QCOMPARE(store.container()->read(settingsProvider).themeMode, mode);
    }

    void wrongTypeLoadsDefaultsButLaterChangesAreStillWritten()
    {
        Store store;
        // A good value beside a bad one. Loading is all or nothing, so "maybe" for auto_connect
        // makes the kill switch read as off too, although the file says true.
        store.raw(QStringLiteral("kill_switch"), QStringLiteral("true"));
        store.raw(QStringLiteral("auto_connect"), QStringLiteral("maybe"));
        {
            auto container = store.container();
            QCOMPARE(container->read(settingsProvider), AppSettings {}); // the whole load failed
            // The write must touch its own key only. It replaces "maybe" with true, which makes
            // the file loadable again, and the stored kill_switch=true comes back. Writing out the
            // whole state in memory would have saved the default, off, over it.
            awaitTask(container->notifier(settingsProvider).setAutoConnect(true));
        }
        const AppSettings s = store.container()->read(settingsProvider);
        QCOMPARE(s.autoConnect, true);
        QCOMPARE(s.killSwitch, true);
    }

    // The file is plain INI, so people edit it by hand; a comma list left
    // unquoted there is still the text they typed. Read as anything else it
    // would fail the whole load and quietly turn the kill switch off.
    void handWrittenCommaListsReadAsText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("dnsServers");
        QTest::newRow("with blanks") << QByteArray("dns_servers=9.9.9.9, 149.112.112.112")
                                     << "9.9.9.9, 149.112.112.112";
        QTest::newRow("without blanks") << QByteArray("dns_servers=1.1.1.1,1.0.0.1") << "1.1.1.1, 1.0.0.1";
        QTest::newRow("three and IPv6") << QByteArray("dns_servers=1.1.1.1 , 2606:4700::1111,9.9.9.9")
                                        << "1.1.1.1, 2606:4700::1111, 9.9.9.9";
        QTest::newRow("a trailing comma") << QByteArray("dns_servers=8.8.8.8,") << "8.8.8.8, ";
        // In quotes the value is a single string to Qt, so it is not split and keeps its own
        // spacing.
        QTest::newRow("quoted, as we write it") << QByteArray("dns_servers=\"8.8.4.4, 8.8.8.8\"") << "8.8.4.4, 8.8.8.8";
    }

    void handWrittenCommaListsReadAsText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, dnsServers);
        Store store;
        QFile file(store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The lines before and after the list hold values that differ from the defaults, so a load
        // that failed as a whole would show in them as well.
        file.write("[General]\nkill_switch=true\n" + line + "\ntheme_mode=light\n");
        file.close();
        const AppSettings s = store.container()->read(settingsProvider);
        QCOMPARE(s.dnsServers, dnsServers);
        QCOMPARE(s.killSwitch, true);
        QCOMPARE(s.themeMode, ThemeMode::light);
    }

    void failingWriteLeavesTheStateAlone()
    {
        Store store;
        auto container = store.container();
        auto &settings = container->notifier(settingsProvider);
        // A folder at the path makes the write fail even for root, whom permission bits would not
        // stop. The notifier is fetched first, while the path is still free.
        QFile::remove(store.path());
        QVERIFY(QDir(store.dir.path()).mkdir(QStringLiteral("veskvpn.conf"))); // a folder where the file belongs
        // The error has to reach whoever awaits the change, and the state must still say off: a
        // kill switch shown as on but not stored would be gone after the next start.
        QVERIFY_THROWS_EXCEPTION(PreferenceStoreError, awaitTask(settings.setKillSwitch(true)));
        QCOMPARE(container->read(settingsProvider).killSwitch, false);
    }

    // Qt's reader stops at some damage (a stray quote) and skips other
    // (binary junk) in a file edited by hand or broken on disk. A write
    // after that must not make the loss final: the file is kept beside the
    // live one exactly as it was, the write succeeds, and what could be
    // read stays.
    void aDamagedFileIsKeptAsItWasBeforeAWrite_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QByteArray everyByte;
        // All 256 values in one line, among them the quote, NUL, carriage return and line feed of
        // the reader's own syntax.
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
        QTest::newRow("a stray quote") << QByteArray("\x22");
        // The length is given because the constructor would otherwise stop at the NUL and make an
        // empty array.
        QTest::newRow("a NUL byte") << QByteArray("\0", 1);
        QTest::newRow("a control character") << QByteArray("\x01");
        QTest::newRow("every byte") << everyByte;
    }

    void aDamagedFileIsKeptAsItWasBeforeAWrite()
    {
        QFETCH(QByteArray, damage);
        Store store;
        // The damage stands after kill_switch and before the other keys. What comes before it can
        // be read in every row, while the rest may be lost, so only kill_switch is checked after
        // the write.
        const QByteArray original
            = "[General]\nkill_switch=true\n" + damage + "\ntheme_mode=light\nlast_server_id=42\n";
        {
            // The block closes the file, so its bytes are on disk before the store opens it.
            QFile file(store.path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        auto prefs = store.open();
        // Read first, as the client does at start.
        QCOMPARE(prefs->getBool(QStringLiteral("kill_switch")), std::optional<bool>(true));

        // This write is what must set the damaged file aside; the read above leaves that to it.
        prefs->setBool(QStringLiteral("auto_connect"), true);

        QCOMPARE(prefs->getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
        QCOMPARE(prefs->getBool(QStringLiteral("kill_switch")), std::optional<bool>(true));
        const QStringList kept
            = QDir(store.dir.path()).entryList({QStringLiteral("veskvpn.conf.damaged-*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(kept.size(), 1);
        QFile keptFile(store.dir.filePath(kept.first()));
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        // Compared byte for byte: the copy has to be of the raw file, since anything passed
        // through Qt's reader would already lack what the reader skipped.
        QCOMPARE(keptFile.readAll(), original);
        // The file can hold the free session's private key and token, so the copy must be as
        // closed to other users as the live file.
        QCOMPARE(keptFile.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        // Nothing else is left behind.
        QCOMPARE(QDir(store.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

        // The file is sound again: the next write keeps nothing aside.
        prefs->setBool(QStringLiteral("kill_switch"), false);
        QCOMPARE(QDir(store.dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void aSoundFileIsNeverKeptAside()
    {
        // The counterpart of the damage test: quotes, commas, escapes and non-ASCII text in a file
        // QSettings wrote itself must not be taken for damage.
        Store store;
        store.raw(QStringLiteral("dns_servers"), QStringLiteral("9.9.9.9, 1.1.1.1"));
        // The quotes inside this value are escaped in the file, so a check that merely counted
        // quotes would go wrong here.
        store.raw(QStringLiteral("free_session_v1"), QStringLiteral("{\"quoted\": \"text\"}"));
        // Text as QSettings writes it: UTF-8 as is, controls escaped.
        const QString name = QString::fromUtf8("Z\xC3\xBCrich \xF0\x9F\x9A\x80\n\t\x01 ,;= ]");
        // The tab, line feed and \x01 reach the file as escapes, not as raw bytes. That is the
        // difference from the "a control character" row above, where the raw byte is damage.
        store.raw(QStringLiteral("cached_name"), name);
        auto prefs = store.open();
        // Damage is dealt with when writing, so the test needs a write to a key other than those
        // planted. The comparisons below also show that this write leaves the other values
        // unchanged.
        prefs->setString(QStringLiteral("theme_mode"), QStringLiteral("light"));
        QCOMPARE(
            QDir(store.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("veskvpn.conf")});
        QCOMPARE(prefs->getString(QStringLiteral("dns_servers")),
            std::optional<QString>(QStringLiteral("9.9.9.9, 1.1.1.1")));
        QCOMPARE(prefs->getString(QStringLiteral("cached_name")), std::optional<QString>(name));
    }

    // Opening a FIFO for reading waits until someone writes to it; one put
    // in the file's place must not stop the client at start. Every use of
    // the store is refused at once instead.
    void aFifoInPlaceOfTheFileIsRefusedAtOnce()
    {
        Store store;
        const QByteArray fifo = QFile::encodeName(store.path());
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // Runs on a thread of its own, because a blocked open would otherwise stop the test
        // itself.
        auto attempt = std::async(std::launch::async, [&store] {
            QStringList outcomes;
            // Each use is caught separately, so one refusal does not hide how the later ones end.
            const auto outcome = [&outcomes](const std::function<void()> &use) {
                try {
                    use();
                    outcomes << QStringLiteral("done");
                } catch (const PreferenceStoreError &) {
                    outcomes << QStringLiteral("refused");
                }
            };
            std::shared_ptr<PreferenceStore> prefs;
            // Opening the store succeeds even on a FIFO; the refusal comes with each read, lookup
            // or write. That is why the expected list starts with "done".
            outcome([&] { prefs = store.open(); });
            outcome([&] { prefs->getBool(QStringLiteral("kill_switch")); });
            outcome([&] { prefs->contains(QStringLiteral("kill_switch")); });
            outcome([&] { prefs->setBool(QStringLiteral("kill_switch"), true); });
            return outcomes;
        });
        // A blocked open is freed by a writer coming and going, so that a
        // failing run ends.
        bool blocked = false;
        // At most 100 waits of 100 ms, about 10 seconds. A single wait that runs out already
        // counts as blocked, so all four uses together have to finish within the first 100 ms.
        for (int i = 0; i < 100 && attempt.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
            blocked = true;
            // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so
            // this thread cannot get stuck in turn. It succeeds only when there is a reader to set
            // free.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // Comes after the loop on purpose: a failed check returns, and the future from std::async
        // waits for its thread when destroyed, which would hang if the open were still blocked.
        QVERIFY2(!blocked, "an open of the FIFO waited for a writer");
        const QStringList outcomes = attempt.get();
        QCOMPARE(outcomes,
            (QStringList {QStringLiteral("done"), QStringLiteral("refused"), QStringLiteral("refused"),
                QStringLiteral("refused")}));
    }

    // At start the client looks at its preference file once, so it can tell
    // the user at once when their settings cannot be read or kept: not
    // silently run on defaults (a kill switch they turned on, off) or lose
    // every later change.
    void fileProblemIsFoundWithoutTouchingTheFile_data()
    {
        // The layout name selects the setup steps in the test. The problem is the start of the
        // expected message, except "none", which has to match in full.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("problem");
        QTest::newRow("a sound file") << "sound"
                                      << "none";
        QTest::newRow("first start: no file yet") << "no file"
                                                  << "none";
        QTest::newRow("first start: no folder yet") << "no folder"
                                                    << "none";
        QTest::newRow("a folder in its place") << "folder"
                                               << "not a regular file: ";
        QTest::newRow("a FIFO in its place") << "fifo"
                                             << "not a regular file: ";
        QTest::newRow("a file where its folder belongs") << "file as folder"
                                                         << "cannot open ";
        QTest::newRow("a link to a file that is gone") << "dangling link"
                                                       << "cannot open ";
        QTest::newRow("a file the user cannot read") << "unreadable"
                                                     << "cannot read ";
        QTest::newRow("a read-only file") << "read-only file"
                                          << "cannot write ";
        QTest::newRow("a read-only folder") << "read-only folder"
                                            << "cannot write in ";
        QTest::newRow("no folder yet, in a read-only one") << "read-only parent"
                                                           << "cannot write in ";
    }

    void fileProblemIsFoundWithoutTouchingTheFile()
    {
        QFETCH(QString, layout);
        QFETCH(QString, problem);
        QTemporaryDir home;
        const QString config = home.filePath(QStringLiteral("config"));
        const QString folder = config + QStringLiteral("/veskvpn");
        const QString path = folder + QStringLiteral("/veskvpn.conf");
        // Two layouts stop at the parent folder, so that the client's own folder does not exist
        // yet.
        QVERIFY(QDir().mkpath(
            layout == QLatin1String("no folder") || layout == QLatin1String("read-only parent") ? config : folder));
        const auto chmod
            = [](const QString &at, mode_t mode) { return ::chmod(QFile::encodeName(at).constData(), mode); };
        const QByteArray sound("[General]\nkill_switch=true\n");
        const auto writeFile = [&](const QString &at) {
            QFile file(at);
            return file.open(QIODevice::WriteOnly) && file.write(sound) == sound.size();
        };
        if (layout == QLatin1String("sound") || layout == QLatin1String("unreadable")
            || layout == QLatin1String("read-only file") || layout == QLatin1String("read-only folder"))
            QVERIFY(writeFile(path));
        if (layout == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        // The link sits at the preference path, and its target lies in a folder that is never
        // made.
        if (layout == QLatin1String("dangling link"))
            QVERIFY(QFile::link(home.filePath(QStringLiteral("dotfiles/veskvpn.conf")), path));
        if (layout == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (layout == QLatin1String("file as folder")) {
            // Replaces the folder made above with a regular file, so the preference path runs
            // through something that is not a folder.
            QVERIFY(QDir(folder).removeRecursively());
            QVERIFY(writeFile(folder));
        }
        // Write permission stays, so only the missing read permission can cause the message.
        if (layout == QLatin1String("unreadable"))
            QCOMPARE(chmod(path, 0200), 0);
        if (layout == QLatin1String("read-only file"))
            QCOMPARE(chmod(path, 0400), 0);
        // The file itself stays writable; it is the folder that can be entered but takes no new
        // entries.
        if (layout == QLatin1String("read-only folder"))
            QCOMPARE(chmod(folder, 0500), 0);
        if (layout == QLatin1String("read-only parent"))
            QCOMPARE(chmod(config, 0500), 0);
        // The temporary folder must go, whatever the test left.
        const auto restore = qScopeGuard([&] {
            // Entries cannot be removed from a folder without write permission. The guard is
            // declared after the temporary folder, so it runs before that folder's cleanup, also
            // when a failed check returns early. Where a layout has no such folder, chmod just
            // fails and is ignored.
            chmod(config, 0700);
            chmod(folder, 0700);
        });

        const QString found = fileProblemAsAUser(home.path(), path);
        // Beyond the kind of problem, the message must name a path under the test's folder, so the
        // user can tell which file is meant.
        if (problem == QLatin1String("none"))
            QCOMPARE(found, problem);
        else
            QVERIFY2(found.startsWith(problem) && found.contains(config), qPrintable(found));
        // Looking changed nothing: the file is as it was, nothing was made.
        if (layout == QLatin1String("sound")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), sound);
        }
        if (layout == QLatin1String("no folder"))
            QVERIFY(!QFileInfo::exists(folder));
    }

    // ----- free session cache -----

    // The free session's private key and token live in the preference file.
    void preferenceFileIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::newRow("first start") << false;
        QTest::newRow("file of an older version") << true;
    }

    void preferenceFileIsTheUsersAlone()
    {
        QFETCH(bool, olderFile);
        // Gives the permission bits as octal text, so a failing comparison shows "644" and not
        // 420.
        const auto modeOf = [](const QString &path) {
            struct stat st
            {
            };
            if (::stat(QFile::encodeName(path).constData(), &st) != 0)
                return QStringLiteral("missing");
            // The mask drops the file type bits that st_mode also carries.
            return QString::number(st.st_mode & 0777, 8);
        };
        // Sets a known umask, under which new files get 666 less 022, or 644, and folders 755.
        // Without it the older file could start out closed already and the test would prove
        // nothing. The umask belongs to the whole process, so the guard puts it back.
        const mode_t previousUmask = ::umask(022);
        const auto restoreUmask = qScopeGuard([previousUmask] { ::umask(previousUmask); });
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("config/veskvpn"));
        const QString path = folder + QStringLiteral("/veskvpn.conf");
        if (olderFile) {
            QVERIFY(QDir().mkpath(folder));
            // The temporary QSettings is destroyed at the end of the statement, so the file exists
            // with the umask's mode when it is checked.
            QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("theme_mode"), QStringLiteral("dark"));
            QCOMPARE(modeOf(path), QStringLiteral("644"));
            QCOMPARE(modeOf(folder), QStringLiteral("755"));
        }

        auto store = std::make_shared<PreferenceStore>(path);
        if (olderFile) { // closed when found, before anything is written
            QCOMPARE(modeOf(path), QStringLiteral("600"));
            QCOMPARE(modeOf(folder), QStringLiteral("700"));
        }
        // On a first start neither folder nor file exists before this, so the write has to create
        // both with the closed modes.
        FreeSessionCacheService(store).write(30, QStringLiteral("[Interface]\nPrivateKey = c2VjcmV0\n"), nairobi(),
            QStringLiteral("tok"), at(QStringLiteral("2024-05-01T14:03:07")));
        QCOMPARE(modeOf(path), QStringLiteral("600"));
        QCOMPARE(modeOf(folder), QStringLiteral("700"));
        // No helper file of the write may stay behind, since it could hold the same key and token.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList {QStringLiteral("veskvpn.conf")});
        QVERIFY(store->getString(QStringLiteral("free_session_v1"))->contains(QLatin1String("c2VjcmV0")));
        if (olderFile)
            QCOMPARE(store->getString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("dark")));
    }

    void freeSessionRoundTrip()
    {
        Store store;
        FreeSessionCacheService cache(store.open());
        QCOMPARE(cache.read(), std::nullopt);
        cache.write(30, QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n"), nairobi(), QStringLiteral("tok"),
            at(QStringLiteral("2024-05-01T14:03:07.123456")));
        const auto back = cache.read();
        QVERIFY(back);
        QCOMPARE(back->session_token, QStringLiteral("tok"));
        QCOMPARE(back->server.id, 7);
        QCOMPARE(back->cap_minutes, 30);
        QCOMPARE(back->config, std::optional<QString>(QStringLiteral("[Interface]\nAddress = 10.0.0.2/32\n")));
        QCOMPARE(back->started_at.toIsoString(), QStringLiteral("2024-05-01T14:03:07.123456"));
        // Pins the stored form, including field names, their order and the microseconds of the
        // start time, which a round trip alone would not notice changing.
        const QString stored = store.open()->getString(QStringLiteral("free_session_v1")).value();
        QVERIFY(stored.startsWith(QStringLiteral("{\"session_token\":\"tok\",\"server\":{\"id\":7,")));
        QVERIFY(stored.contains(
            QStringLiteral("\"started_at\":\"2024-05-01T14:03:07.123456\",\"cap_minutes\":30,\"config\":")));
        cache.clear();
        QCOMPARE(cache.read(), std::nullopt);
    }

    void corruptFreeSessionIsRemovedOnRead_data()
    {
        QTest::addColumn<QString>("record");
        const QString server = QString::fromUtf8(nairobi().toJsonText());
        const auto record = [&](const QString &token, const QString &cap, const QString &startedAt) {
            // The arguments are pieces of JSON, not plain text, so a string brings its own quotes:
            // "90" in quotes is text, 90 a number. The time fills %3 and the cap %4, although the
            // lambda takes them the other way round.
            return QStringLiteral(R"({"session_token":%1,"server":%2,"started_at":%3,"cap_minutes":%4,"config":"c"})")
                .arg(token, server, startedAt, cap);
        };
        QTest::newRow("not JSON") << "{{{";
        QTest::newRow("a list") << "[]";
        QTest::newRow("cap as text") << record(
            QStringLiteral("\"t\""), QStringLiteral("\"90\""), QStringLiteral("\"2024-05-01T10:00:00.000\""));
        QTest::newRow("token missing")
            << QStringLiteral(R"({"server":%1,"started_at":"2024-05-01T10:00:00.000","cap_minutes":90})").arg(server);
        QTest::newRow("bad date") << record(QStringLiteral("\"t\""), QStringLiteral("90"), QStringLiteral("\"noon\""));
        // A cap no grant has: nothing to count down (and no sum of times that
        // could overflow).
        const QString start = QStringLiteral("\"2024-05-01T10:00:00.000\"");
        QTest::newRow("cap zero") << record(QStringLiteral("\"t\""), QStringLiteral("0"), start);
        QTest::newRow("cap negative") << record(QStringLiteral("\"t\""), QStringLiteral("-5"), start);
        // The number still fits in 64 bits, whose limit is about 9.22e18, but times 60 for seconds
        // it no longer does. The range has to be checked before any arithmetic.
        QTest::newRow("cap beyond a year")
            << record(QStringLiteral("\"t\""), QStringLiteral("9000000000000000000"), start);
        QTest::newRow("bad server") << QStringLiteral(
            R"({"session_token":"t","server":{"id":"7"},"started_at":"2024-05-01T10:00:00.000","cap_minutes":90})");
    }

    void corruptFreeSessionIsRemovedOnRead()
    {
        QFETCH(QString, record);
        Store store;
        store.raw(QStringLiteral("free_session_v1"), record);
        FreeSessionCacheService cache(store.open());
        QCOMPARE(cache.read(), std::nullopt);
        // Looked up through a new store, so the record must be gone from the file and not just
        // from the cache object.
        QVERIFY(!store.open()->contains(QStringLiteral("free_session_v1")));
    }

    void nullConfigReadsAsNone()
    {
        Store store;
        // A null config is a valid record without a config, unlike the broken records above, and
        // the session is still returned.
        store.raw(QStringLiteral("free_session_v1"),
            QStringLiteral(
                R"({"session_token":"t","server":%1,"started_at":"2024-05-01T10:00:00.000","cap_minutes":90,"config":null})")
                .arg(QString::fromUtf8(nairobi().toJsonText())));
        const auto session = FreeSessionCacheService(store.open()).read();
        QVERIFY(session);
        QCOMPARE(session->config, std::nullopt);
    }

    void deviceKeyIsRandomKeptAndRepairedWhenBroken_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("none yet") << QString() << false;
        // 43 characters, all letters, digits, hyphen or underscore.
        QTest::newRow("a good key") << QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde") << true;
        QTest::newRow("too short") << QStringLiteral("abc") << false;
        // Also 43 characters long, so the length is right and only the line feed can make it fail.
        QTest::newRow("a line feed inside") << QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abc\nd") << false;
    }

    void deviceKeyIsRandomKeptAndRepairedWhenBroken()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        Store store;
        // An empty text stands for no key at all: nothing is planted, and the service starts on an
        // empty store.
        if (!stored.isEmpty())
            store.raw(QString::fromLatin1(DeviceKeyService::kKey), stored);
        // Asking for the key also repairs it: a missing or malformed one is replaced by a new one
        // and stored, a good one is returned as it is.
        const QString key = DeviceKeyService(store.open()).key();
        QVERIFY(DeviceKeyService::isWellFormed(key));
        QCOMPARE(key == stored, kept);
        // The same key in the next run; another user's store gets another.
        QCOMPARE(DeviceKeyService(store.open()).key(), key);
        // Both stores are on the same machine, so a key derived from the machine instead of drawn
        // at random would be equal here.
        Store otherUser;
        QVERIFY(DeviceKeyService(otherUser.open()).key() != key);
    }

    void expiryAtTheCapAndOneMicrosecondLater()
    {
        CachedFreeSession session;
        session.started_at = at(QStringLiteral("2024-05-01T10:00:00.000"));
        session.cap_minutes = 30;
        // The cap itself still belongs to the session: 10:00 plus 30 minutes is not expired at
        // 10:30:00.000000, but is at 10:30:00.000001. Times rounded to milliseconds would miss the
        // second case.
        QVERIFY(!session.isExpired(at(QStringLiteral("2024-05-01T10:30:00.000"))));
        QVERIFY(session.isExpired(at(QStringLiteral("2024-05-01T10:30:00.000001"))));
    }

    // ----- server cache -----

    void serverCacheRoundTripAndCorruption()
    {
        Store store;
        ServerCacheService cache(store.open());
        QCOMPARE(cache.read(), std::nullopt);
        // One server without a region code and one with it, so the round trip covers the optional
        // field both ways.
        Server other = nairobi();
        other.id = 8;
        other.region_code = QStringLiteral("NBO");
        cache.write({nairobi(), other});
        const auto back = cache.read();
        QVERIFY(back);
        QCOMPARE(back->size(), 2);
        QCOMPARE(back->at(1).id, 8);
        QCOMPARE(back->at(1).region_code, std::optional<QString>(QStringLiteral("NBO")));

        // Valid JSON with an id of the wrong type. It is written behind the cache's back, and the
        // store the cache already holds must see the change.
        store.raw(QStringLiteral("cached_servers_v1"), QStringLiteral(R"([{"id":"x"}])"));
        // Has to be announced before the read that logs it. The test also fails if the message
        // does not come.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^ServerCacheService: read failed: ")));
        QCOMPARE(cache.read(), std::nullopt);
        // Differs from the free session, whose broken record is removed when read.
        QVERIFY(store.open()->contains(QStringLiteral("cached_servers_v1"))); // left in place
    }

    // ----- plan cache -----

    void planCache()
    {
        Store store;
        PlanCacheService cache(store.open());
        QCOMPARE(cache.read(), std::nullopt);
        const QDateTime expiry(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC);
        cache.write(QStringLiteral("premium"), expiry);
        QCOMPARE(cache.read()->plan, QStringLiteral("premium"));
        QCOMPARE(cache.read()->expires_at->toUTC(), expiry);
        // Writing a plan without an expiry must delete the old date, or the free plan would take
        // over the one stored for premium.
        cache.write(QStringLiteral("free"), std::nullopt);
        QVERIFY(!store.open()->contains(QStringLiteral("cached_plan_expires_at")));
        // An unreadable date costs only the date: the read still returns a plan, which is
        // dereferenced here without a check.
        store.raw(QStringLiteral("cached_plan_expires_at"), QStringLiteral("someday"));
        QCOMPARE(cache.read()->expires_at, std::nullopt);
        // Clearing has to remove both keys, as the date is stored apart from the plan name.
        cache.clear();
        QCOMPARE(cache.read(), std::nullopt);
        QVERIFY(!store.open()->contains(QStringLiteral("cached_plan_expires_at")));
    }

    // ----- device identity -----

    void deviceName_data()
    {
        QTest::addColumn<std::optional<QString>>("host");
        QTest::addColumn<std::optional<QString>>("os");
        QTest::addColumn<QString>("full");
        const std::optional<QString> none;
        QTest::newRow("both") << std::optional<QString>(QStringLiteral("desk-7"))
                              << std::optional<QString>(QStringLiteral("Debian 12")) << "desk-7 (Debian 12)";
        QTest::newRow("no host") << none << std::optional<QString>(QStringLiteral("Debian 12")) << "Debian 12";
        QTest::newRow("no OS") << std::optional<QString>(QStringLiteral("desk-7")) << none << "desk-7";
        // Gives the same text as a service that is not initialized yet.
        QTest::newRow("nothing") << none << none << "Unknown Device";
    }

    void deviceName()
    {
        QFETCH(std::optional<QString>, host);
        QFETCH(std::optional<QString>, os);
        QFETCH(QString, full);
        // The facts come from a function passed in, so the rows do not depend on the machine
        // running the test.
        DeviceInfoService service([=] { return DeviceFacts {QStringLiteral("abc"), host, os}; });
        // The host and system names are not used until initialize has finished, even though the
        // function could supply them already.
        QCOMPARE(service.getFullDeviceName(), QStringLiteral("Unknown Device")); // before initialize
        awaitTask(service.initialize());
        QCOMPARE(service.getFullDeviceName(), full);
        QCOMPARE(service.deviceType(), std::optional<QString>(QStringLiteral("linux")));
    }

    void thisMachine()
    {
        // Without a function the service asks the real machine. The values differ from one to the
        // next, so only their form is checked: an id of at least 16 characters and a label that
        // does not start with a lower-case letter.
        DeviceInfoService service;
        awaitTask(service.initialize());
        QVERIFY(service.deviceId() && service.deviceId()->size() >= 16);
        QVERIFY(service.osLabel() && !service.osLabel()->isEmpty());
        QVERIFY(!service.osLabel()->at(0).isLower());
    }
};

// Starts a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TestSettingsCaches)
#include "tst_settings_caches.moc"
