#include "support/backend_process.h"
#include "support/running_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

// The real client started the way the start-at-login entry starts it: the
// window is not shown (in the tray, or minimised where the desktop has no
// tray, as offscreen), and auto-connect still connects.
using vesk::test::RunningClient;

namespace {

constexpr int kStepMs = 20000;
// The seeded catalogue's Nairobi server, open to free sessions.
constexpr int kFreeServer = 7;

} // namespace

class TestStartMinimized : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::BackendProcess> m_backend;

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<vesk::test::BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
    }

    void theWindowStaysAwayAndAutoConnectConnects_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("finalState");
        QTest::newRow("at login, auto-connect on") << QStringList {QStringLiteral("--start-minimized")} << true << false
                                                   << QStringLiteral("VpnConnectionState.connected");
        QTest::newRow("at login, auto-connect off") << QStringList {QStringLiteral("--start-minimized")} << false
                                                    << false << QStringLiteral("VpnConnectionState.disconnected");
        QTest::newRow("started by the user")
            << QStringList {} << true << true << QStringLiteral("VpnConnectionState.connected");
    }

    void theWindowStaysAwayAndAutoConnectConnects()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, autoConnect);
        QFETCH(bool, shown);
        QFETCH(QString, finalState);

        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.preferences.insert(QStringLiteral("auto_connect"), autoConnect);
        // Auto-connect goes to the last server: the seeded catalogue's free one.
        options.preferences.insert(QStringLiteral("last_server_id"), kFreeServer);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        options.arguments = arguments;
        RunningClient client(options);
        QVERIFY2(client.start(kStepMs), qPrintable(client.whyNotStarted()));
        auto ask
            = [&](const char *command) { return client.automation().request(QString::fromLatin1(command), kStepMs); };

        QVERIFY2(QTest::qWaitFor([&] { return ask("state") == finalState; }, kStepMs), qPrintable(ask("state")));
        // Hidden in the tray, or minimised without one: never in front.
        const bool away
            = ask("window visible") == QLatin1String("false") || ask("window minimized") == QLatin1String("true");
        QCOMPARE(away, !shown);
        if (!shown) {
            // Still away once the start-up is over, and still running.
            QTest::qWait(500);
            QVERIFY(
                ask("window visible") == QLatin1String("false") || ask("window minimized") == QLatin1String("true"));
            QCOMPARE(client.process().state(), QProcess::Running);
        }
    }

    // At start, an entry left from another place of the program is written
    // anew for this one; a setting whose entry the desktop removed goes off.
    void theEntryIsReconciledAtStart_data()
    {
        QTest::addColumn<bool>("entryThere");
        QTest::newRow("entry there, old program path") << true;
        QTest::newRow("entry removed by the desktop") << false;
    }

    void theEntryIsReconciledAtStart()
    {
        QFETCH(bool, entryThere);
        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.preferences.insert(QStringLiteral("start_at_login"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        RunningClient client(options);
        const QString entry = client.home() + QStringLiteral("/config/autostart/veskvpn.desktop");
        if (entryThere) {
            QVERIFY(QDir().mkpath(QFileInfo(entry).path()));
            QFile file(entry);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nName=Vesk VPN\nExec=/old/zarphvpn --start-minimized\n");
        }
        QVERIFY2(client.start(kStepMs), qPrintable(client.whyNotStarted()));
        QCOMPARE(client.automation().request(QStringLiteral("state"), kStepMs),
            QStringLiteral("VpnConnectionState.disconnected"));

        if (entryThere) {
            const QString program = QFileInfo(QStringLiteral(ZARPHVPN_PATH)).canonicalFilePath();
            QFile file(entry);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            QVERIFY2(text.contains("TryExec=" + QFile::encodeName(program) + "\n"), text.constData());
            QVERIFY(!text.contains("/old/zarphvpn"));
        } else {
            QSettings preferences(client.preferencesPath(), QSettings::IniFormat);
            QCOMPARE(preferences.value(QStringLiteral("start_at_login")).toBool(), false);
            QVERIFY(!QFileInfo::exists(entry));
        }
    }
};

QTEST_MAIN(TestStartMinimized)
#include "tst_start_minimized.moc"
