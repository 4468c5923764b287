#include "elevated_operations.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vesk::host;

// The elevated installer reads the user's file with the user's rights only:
// root's groups must open no folder the user could not open, and the answer
// must not tell what is inside such a folder. Needs root (it is root's
// behaviour under test) and the user "nobody".
namespace {

constexpr uid_t kNobody = 65534;
const QString kCannotOpen = QStringLiteral("cannot open the configuration as the invoking user (or it is a link)");

std::vector<gid_t> groups()
{
    std::vector<gid_t> list(static_cast<size_t>(::getgroups(0, nullptr)));
    list.resize(static_cast<size_t>(::getgroups(static_cast<int>(list.size()), list.data())));
    return list;
}

// /tmp/vsk-elev-<pid>/{open 0755, closed 0750 root:root}, each with a file
// of the user's own; removed when done.
class Folders
{
public:
    Folders() : m_base(QStringLiteral("/tmp/vsk-elev-%1").arg(::getpid()))
    {
        QDir(m_base).removeRecursively();
        m_ok = make(m_base, 0755) && make(path(QStringLiteral("open")), 0755)
            && make(path(QStringLiteral("closed")), 0750) && userFile(QStringLiteral("open/user.conf"))
            && userFile(QStringLiteral("closed/user.conf"));
    }
    ~Folders() { QDir(m_base).removeRecursively(); }

    bool ok() const { return m_ok; }
    QString path(const QString &name) const { return m_base + u'/' + name; }

    bool userFile(const QString &name)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write("[Interface]\n") == 12 && file.flush()
            && ::fchown(file.handle(), kNobody, kNobody) == 0 && ::fchmod(file.handle(), 0600) == 0;
    }

private:
    static bool make(const QString &folder, mode_t mode)
    {
        const QByteArray name = QFile::encodeName(folder);
        return ::mkdir(name.constData(), mode) == 0 && ::chmod(name.constData(), mode) == 0
            && ::chown(name.constData(), 0, 0) == 0;
    }
    QString m_base;
    bool m_ok = false;
};

} // namespace

class TestElevatedOperations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("needs root: it tests what root does on the user's behalf");
        if (std::vector<gid_t> list = groups(); std::find(list.begin(), list.end(), gid_t(0)) == list.end()) {
            // Give ourselves root's group as a supplementary one, as a root
            // shell usually has it.
            const gid_t root = 0;
            QCOMPARE(::setgroups(1, &root), 0);
        }
    }

    void readsTheUsersFileWhereTheUserCanReachIt()
    {
        Folders folders;
        QVERIFY(folders.ok());
        QString error;
        const auto content = readFileAsUser(folders.path(QStringLiteral("open/user.conf")), kNobody, &error);
        QVERIFY2(content, qPrintable(error));
        QCOMPARE(*content, QByteArray("[Interface]\n"));
    }

    // Where the desktop hands the configuration over when the session has no
    // runtime folder: deep in the user's own 0700 home, which only the
    // user's rights open. What is there is still checked as anywhere.
    void readsFromTheUsersPrivateCacheFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("error");
        QTest::newRow("the user's file") << ""
                                         << "";
        QTest::newRow("a link to the user's file") << "link" << kCannotOpen;
        QTest::newRow("a file of root's") << "root"
                                          << "the configuration does not belong to the invoking user";
    }

    void readsFromTheUsersPrivateCacheFolder()
    {
        QFETCH(QString, planted);
        QFETCH(QString, error);
        Folders folders;
        QVERIFY(folders.ok());
        QString run = folders.path(QStringLiteral("open"));
        for (const char *step : {"home", ".cache", "veskvpn", "run"}) {
            run += u'/' + QString::fromLatin1(step);
            const QByteArray name = QFile::encodeName(run);
            QVERIFY(::mkdir(name.constData(), 0700) == 0 && ::chown(name.constData(), kNobody, kNobody) == 0);
        }
        const QString file = run + QStringLiteral("/veskvpn.conf");
        QVERIFY(folders.userFile(QStringLiteral("open/home/.cache/veskvpn/run/user.conf")));
        if (planted == QLatin1String("link")) {
            QVERIFY(QFile::link(run + QStringLiteral("/user.conf"), file));
        } else {
            QVERIFY(QFile::copy(run + QStringLiteral("/user.conf"), file));
            // Root's is readable to all: only its owner tells it apart.
            QCOMPARE(planted.isEmpty() ? ::chown(QFile::encodeName(file).constData(), kNobody, kNobody)
                                       : ::chmod(QFile::encodeName(file).constData(), 0644),
                0);
        }
        QString said;
        const auto content = readFileAsUser(file, kNobody, &said);
        if (error.isEmpty()) {
            QVERIFY2(content, qPrintable(said));
            QCOMPARE(*content, QByteArray("[Interface]\n"));
        } else {
            QVERIFY(!content);
            QCOMPARE(said, error);
        }
    }

    // With root's group kept, both would pass the folder and differ.
    void rootsGroupsOpenNothingAndTellNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("the user's file in a root-group folder") << "closed/user.conf";
        QTest::newRow("no file there") << "closed/none.conf";
    }

    void rootsGroupsOpenNothingAndTellNothing()
    {
        QFETCH(QString, name);
        Folders folders;
        QVERIFY(folders.ok());
        const std::vector<gid_t> before = groups();
        QString error;
        QVERIFY(!readFileAsUser(folders.path(name), kNobody, &error));
        QCOMPARE(error, kCannotOpen);
        // Root again, with its own groups, after the read.
        QCOMPARE(::geteuid(), uid_t(0));
        QCOMPARE(::getegid(), gid_t(0));
        QVERIFY(groups() == before);
    }
};

QTEST_GUILESS_MAIN(TestElevatedOperations)
#include "tst_elevated_operations.moc"
