/*
 * Feeds argument lists to parseRunMode() and checks which role the program takes and which paths
 * it hands on. The parser passes over the program name and unknown arguments, the first complete
 * switch decides, and whatever gives no role means the desktop.
 */
#include "run_mode.h"

#include <QTest>

using namespace vesk::host;

// Lets the enum be a column of the test table, so QFETCH can read it back.
Q_DECLARE_METATYPE(RunMode::Kind)

class TestRunMode : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dispatch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<RunMode::Kind>("kind");
        QTest::addColumn<QString>("path");
        using K = RunMode::Kind;
        const QString exe = QStringLiteral("zarphvpn");
        QTest::newRow("no arguments") << QStringList {exe} << K::Desktop << "";
        QTest::newRow("service") << QStringList {exe, "/service", "/var/lib/veskvpn/veskvpn.conf"} << K::Service
                                 << "/var/lib/veskvpn/veskvpn.conf";
        QTest::newRow("install") << QStringList {exe, "/svc-install", "/run/user/1000/veskvpn/veskvpn.conf"}
                                 << K::Install << "/run/user/1000/veskvpn/veskvpn.conf";
        QTest::newRow("remove") << QStringList {exe, "/svc-remove"} << K::Remove << "";
        // A switch without its path is no error: the program starts as the desktop, just as
        // without arguments.
        QTest::newRow("install without a path") << QStringList {exe, "/svc-install"} << K::Desktop << "";
        QTest::newRow("service without a path") << QStringList {exe, "/service"} << K::Desktop << "";
        QTest::newRow("upper case is not a switch") << QStringList {exe, "/SERVICE", "x"} << K::Desktop << "";
        QTest::newRow("unknown first argument skipped") << QStringList {exe, "--foo", "/svc-remove"} << K::Remove << "";
        QTest::newRow("first switch wins") << QStringList {exe, "/svc-remove", "/service", "p"} << K::Remove << "";
        // The argument after /service is taken as the path without being looked at, so /svc-remove
        // here does not change the role.
        QTest::newRow("path may look like a switch")
            << QStringList {exe, "/service", "/svc-remove"} << K::Service << "/svc-remove";
        // Element 0 is the program's own name, so a program called like a switch still starts as
        // the desktop.
        QTest::newRow("program name is not scanned") << QStringList {"/svc-remove"} << K::Desktop << "";
        QTest::newRow("deep link") << QStringList {exe, "veskvpn://activate?token=VESK-AAAA-BBBB-CCCC"} << K::Desktop
                                   << "";
    }

    void dispatch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(RunMode::Kind, kind);
        QFETCH(QString, path);
        const RunMode mode = parseRunMode(arguments);
        QCOMPARE(mode.kind, kind);
        QCOMPARE(mode.path, path);
    }

    // The installer's allow list follows its configuration; no other role has one.
    void installTakesAnAllowList()
    {
        const QString exe = QStringLiteral("zarphvpn");
        QCOMPARE(parseRunMode({exe, "/svc-install", "/r/veskvpn.conf", "/r/veskvpn.allow"}).allowPath,
            QStringLiteral("/r/veskvpn.allow"));
        // The list is optional: without a fourth element the path stays empty and the install role
        // still stands.
        QCOMPARE(parseRunMode({exe, "/svc-install", "/r/veskvpn.conf"}).allowPath, QString());
        QCOMPARE(parseRunMode({exe, "/service", "/r/veskvpn.conf", "/r/veskvpn.allow"}).allowPath, QString());
    }
};

QTEST_GUILESS_MAIN(TestRunMode)
#include "tst_run_mode.moc"
