#include "support/backend_process.h"
#include "support/running_client.h"

#include <QTest>

// The real client started the way the start-at-login entry starts it: the
// window is not shown (in the tray, or minimised where the desktop has no
// tray, as offscreen), and auto-connect still connects.
using vesk::test::RunningClient;

namespace {

constexpr int kStepMs = 20000;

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
};

QTEST_MAIN(TestStartMinimized)
#include "tst_start_minimized.moc"
