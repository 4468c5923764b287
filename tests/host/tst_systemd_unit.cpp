/*
 * Checks the unit text that SystemdServiceManager::unitText builds from a program path and a
 * configuration path. Its lines and its quoting are compared as plain bytes, then systemd-analyze,
 * where installed, judges the whole text as a file in a temporary folder. No service is installed
 * or started.
 */
#include "command.h"
#include "systemd_service_manager.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk::host;

class TestSystemdUnit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void unitCarriesTheHardening()
    {
        const QByteArray unit = SystemdServiceManager::unitText(
            QStringLiteral("/usr/lib/veskvpn/zarphvpn"), QStringLiteral("/var/lib/veskvpn/veskvpn.conf"));
        QVERIFY(unit.contains("ExecStart=\"/usr/lib/veskvpn/zarphvpn\" /service \"/var/lib/veskvpn/veskvpn.conf\"\n"));
        // The added newline makes each value end where the text here ends, so a longer value with
        // the same beginning does not pass.
        for (const char *line :
            {"Description=Vesk VPN WireGuard Tunnel", "Type=notify", "Restart=on-failure", "KillMode=mixed",
                "TimeoutStartSec=15", "TimeoutStopSec=15", "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE",
                "DevicePolicy=closed", "DeviceAllow=/dev/net/tun rw", "NoNewPrivileges=yes", "ProtectSystem=true",
                "ProtectHome=yes", "PrivateTmp=yes", "UMask=0077",
                "RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6", "WantedBy=multi-user.target"})
            QVERIFY2(unit.contains(QByteArray(line) + '\n'), line);
        // PrivateDevices would give the service a /dev without /dev/net/tun, which the unit allows
        // above; ProtectKernelTunables would make /proc/sys read-only for it.
        QVERIFY(!unit.contains("PrivateDevices"));
        QVERIFY(!unit.contains("ProtectKernelTunables"));
    }

    void pathsAreQuotedForSystemd()
    {
        // Quotes keep the path with a space one argument. Within them a quote needs a backslash,
        // and a percent sign, which starts a systemd specifier, is doubled: a"b%c.conf becomes
        // a\"b%%c.conf.
        const QByteArray unit = SystemdServiceManager::unitText(
            QStringLiteral("/opt/my vpn/zarphvpn"), QStringLiteral("/var/lib/a\"b%c.conf"));
        QVERIFY(unit.contains("ExecStart=\"/opt/my vpn/zarphvpn\" /service \"/var/lib/a\\\"b%%c.conf\"\n"));
    }

    void systemdAcceptsTheUnit()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("systemd-analyze")).isEmpty())
            QSKIP("needs systemd-analyze");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("veskvpn-tunnel.service"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Uses the built executable because verify also complains about an ExecStart program that
        // does not exist.
        file.write(SystemdServiceManager::unitText(
            QStringLiteral(ZARPHVPN_PATH), dir.filePath(QStringLiteral("veskvpn.conf"))));
        file.close();
        const CommandResult verify
            = runCommand(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), path}, {}, 60000);
        // Warnings can come with exit status 0, so the output has to be empty as well.
        QVERIFY2(verify.ok() && verify.output.trimmed().isEmpty(), verify.output.constData());
    }
};

QTEST_GUILESS_MAIN(TestSystemdUnit)
#include "tst_systemd_unit.moc"
