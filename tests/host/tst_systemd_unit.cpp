/*
 * Checks the unit text that SystemdServiceManager writes and the way it starts a tunnel, without
 * touching the machine's own systemd or network. FakeSystemctl puts a shell script named systemctl
 * first in PATH, so the manager's calls change a state file and leave a log. The start test pairs
 * that with a real bridge device in a network namespace of its own, then compares the manager's
 * result and the log with the row's expectations. The fake has to exist before the manager starts
 * anything, and PATH must be put back before its folder goes.
 */
#include "command.h"
#include "systemd_service_manager.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sched.h>
#include <unistd.h>

using namespace vesk::host;

namespace {

// A stand-in for systemctl that keeps the unit's state in a file and records
// every call.
class FakeSystemctl
{
public:
    // `handsOver`: a tunnel told to hand over ends (the unit goes inactive).
    FakeSystemctl(bool active, bool enableWorks, bool handsOver = true)
    {
        // The three-argument arg() fills in one pass. With enableWorks false the enable branch
        // runs "exit 1;" before its echo, so the state file keeps its old word. is-active prints
        // that word and exits 0 whether it says active or inactive, so here only the text tells
        // the two apart.
        const QString script = QStringLiteral("#!/bin/sh\n"
                                              "echo \"$*\" >>'%1/calls'\n"
                                              "case \"$1\" in\n"
                                              "is-active) cat '%1/state' ;;\n"
                                              "enable) %2 echo active >'%1/state' ;;\n"
                                              "disable|stop) echo inactive >'%1/state' ;;\n"
                                              "kill) %3 ;;\n"
                                              "esac\n")
                                   .arg(m_dir.path(), enableWorks ? QString() : QStringLiteral("exit 1;"),
                                       handsOver ? QStringLiteral("echo inactive >'%1/state'").arg(m_dir.path())
                                                 : QStringLiteral("true"));
        QFile file(m_dir.filePath(QStringLiteral("systemctl")));
        m_ok = file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) > 0
            && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Closing flushes the buffered script, which must be whole on disk before a shell runs it.
        file.close();
        QFile state(m_dir.filePath(QStringLiteral("state")));
        m_ok = m_ok && state.open(QIODevice::WriteOnly) && state.write(active ? "active\n" : "inactive\n") > 0;
        m_path = qgetenv("PATH");
        // The old PATH stays behind the new folder, because the script still needs cat and the
        // test still needs ip. Being first makes the fake win over a real systemctl.
        qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_path);
    }
    // This body runs before m_dir is destroyed, so PATH stops naming the folder before it is
    // deleted, and the next row starts from the original value.
    ~FakeSystemctl() { qputenv("PATH", m_path); }

    bool ok() const { return m_ok; }
    QString unitDirectory() const { return m_dir.path(); }
    // One line per call, its arguments joined by spaces. The first call creates the file, so an
    // empty result also means that nothing was called.
    QByteArray calls() const
    {
        QFile file(m_dir.filePath(QStringLiteral("calls")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_path;
    bool m_ok = false;
};

bool ip(const QStringList &arguments)
{
    return runCommand(QStringLiteral("ip"), arguments).ok();
}

} // namespace

class TestSystemdUnit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unitCarriesTheHardening()
    {
        const QByteArray unit = SystemdServiceManager::unitText(
            QStringLiteral("/usr/lib/veskvpn/zarphvpn"), QStringLiteral("/var/lib/veskvpn/veskvpn.conf"));
        // The searches here end in a newline, so a longer value does not pass: "rw" for the tun
        // device would not match "rwm".
        QVERIFY(unit.contains("ExecStart=\"/usr/lib/veskvpn/zarphvpn\" /service \"/var/lib/veskvpn/veskvpn.conf\"\n"));
        for (const char *line :
            {"Description=Vesk VPN WireGuard Tunnel", "Type=notify", "Restart=on-failure", "KillMode=mixed",
                "TimeoutStartSec=15", "TimeoutStopSec=15", "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE",
                "DevicePolicy=closed", "DeviceAllow=/dev/net/tun rw", "NoNewPrivileges=yes", "ProtectSystem=true",
                "ProtectHome=yes", "PrivateTmp=yes", "UMask=0077",
                "RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6", "WantedBy=multi-user.target"})
            QVERIFY2(unit.contains(QByteArray(line) + '\n'), line);
        // PrivateDevices would give the service a /dev without net/tun, the very device that
        // DeviceAllow opens.
        QVERIFY(!unit.contains("PrivateDevices"));
        QVERIFY(!unit.contains("ProtectKernelTunables"));
    }

    // A start counts when the unit is active with its device up; anything
    // less fails and leaves nothing running that could come up later.
    void startCountsOnlyWithTheDeviceUp_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("enableWorks");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("handsOver");
        QTest::addColumn<bool>("started");
        QTest::newRow("started, device up") << false << true << "up" << true << true;
        QTest::newRow("started, no device") << false << true << "none" << true << false;
        QTest::newRow("started, device down") << false << true << "down" << true << false;
        QTest::newRow("the start fails") << false << false << "up" << true << false;
        QTest::newRow("running already: replaced") << true << true << "up" << true << true;
        QTest::newRow("running already: replaced, no device") << true << true << "none" << true << false;
        // The fake's kill does nothing in this row, so the unit stays active with its device up,
        // and the start must still be reported as failed.
        QTest::newRow("running already: does not hand over") << true << true << "up" << false << false;
    }

    void startCountsOnlyWithTheDeviceUp()
    {
        QFETCH(bool, active);
        QFETCH(bool, enableWorks);
        QFETCH(QString, device);
        QFETCH(bool, handsOver);
        QFETCH(bool, started);
        if (::geteuid() != 0)
            QSKIP("needs root for a network namespace of its own");
        // This thread's own network namespace, gone with the test; the
        // commands it starts share it.
        if (!m_ownNetwork) {
            QCOMPARE(::unshare(CLONE_NEWNET), 0);
            m_ownNetwork = true;
        }
        // Interface names hold at most 15 characters. Process id 4194304 gives vsksd94304, which
        // is 10.
        const QString name = QStringLiteral("vsksd%1").arg(::getpid() % 100000);
        // The namespace outlives a row, so the bridge of the row before may still be there. On the
        // first row this fails, and the result is ignored for that reason.
        ip({QStringLiteral("link"), QStringLiteral("del"), name});
        if (device != QLatin1String("none")) { // any kind of device will do; a bridge needs no module
            QVERIFY(ip({QStringLiteral("link"), QStringLiteral("add"), name, QStringLiteral("type"),
                QStringLiteral("bridge")}));
            if (device == QLatin1String("up"))
                QVERIFY(ip({QStringLiteral("link"), QStringLiteral("set"), name, QStringLiteral("up")}));
        }
        FakeSystemctl systemctl(active, enableWorks, handsOver);
        QVERIFY(systemctl.ok());

        SystemdServiceManager manager(name, systemctl.unitDirectory());
        QCOMPARE(manager.installAndStart(QStringLiteral("/var/lib/veskvpn/veskvpn.conf")), started);
        const QByteArray calls = systemctl.calls();
        // A running unit's tunnel is told to hand over (its kill switch stays),
        // never stopped by systemd, which would open the kill switch.
        QCOMPARE(calls.contains("kill --signal=SIGUSR1 --kill-who=main veskvpn-tunnel.service"), active);
        QVERIFY(!calls.contains("stop"));
        QVERIFY(!calls.contains("restart"));
        // One that does not hand over stays as it is, untouched.
        QCOMPARE(calls.contains("enable --now"), !active || handsOver);
        // Cleaning up is due only after a failed start that got as far as enable. "the start
        // fails" expects it, while "does not hand over" fails before enable and must not disable
        // the running unit.
        QCOMPARE(calls.contains("disable --now"), !started && (!active || handsOver));
    }

    void pathsAreQuotedForSystemd()
    {
        const QByteArray unit = SystemdServiceManager::unitText(
            QStringLiteral("/opt/my vpn/zarphvpn"), QStringLiteral("/var/lib/a\"b%c.conf"));
        // systemd expands % specifiers even inside quotes, so a literal percent sign is doubled,
        // and an inner quote takes a backslash. The space needs only the surrounding quotes.
        QVERIFY(unit.contains("ExecStart=\"/opt/my vpn/zarphvpn\" /service \"/var/lib/a\\\"b%%c.conf\"\n"));
    }

    void systemdAcceptsTheUnit()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QSKIP("needs systemd-analyze");
        QTemporaryDir dir;
        // The suffix matters, since systemd takes the kind of unit from the file name.
        const QString path = dir.filePath(QStringLiteral("veskvpn-tunnel.service"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SystemdServiceManager::unitText(
            QStringLiteral(ZARPHVPN_PATH), dir.filePath(QStringLiteral("veskvpn.conf"))));
        file.close();
        const CommandResult verify
            = runCommand(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), path}, {}, 60000);
        // A zero exit alone is not enough: whatever the command printed fails the test as well.
        QVERIFY2(verify.ok() && verify.output.trimmed().isEmpty(), verify.output.constData());
    }

private:
    // Kept on the test object so that the rows share one namespace instead of making a new one
    // each time.
    bool m_ownNetwork = false;
};

QTEST_GUILESS_MAIN(TestSystemdUnit)
#include "tst_systemd_unit.moc"
