#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/token_world.h"
#include "support/virtual_display.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QTest>

// Token sign-in in the real client (Xvfb with Mesa) against the reference
// backend, driven through the automation socket: the device-limit dialog
// on the way in, and a link that arrives while the token screen is open.
using vesk::test::AutomationClient;
using vesk::test::RunningClient;

namespace {

constexpr int kStepMs = 20000;

// Hands a link to the running client as a second copy started by a browser
// would; its answer line.
QByteArray sendLink(const RunningClient &client, const QString &link)
{
    QLocalSocket socket;
    socket.connectToServer(client.runtimeDir() + QStringLiteral("/veskvpn/links.sock"));
    if (!socket.waitForConnected(kStepMs))
        return "(no connection)";
    socket.write(link.toUtf8() + '\n');
    QByteArray answer;
    QDeadlineTimer deadline(kStepMs);
    while (!answer.contains('\n') && !deadline.hasExpired() && socket.waitForReadyRead(100))
        answer += socket.readAll();
    return answer.trimmed();
}

} // namespace

class TestTokenAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    std::unique_ptr<vesk::test::BackendProcess> m_backend;
    std::unique_ptr<RunningClient> m_client;

    AutomationClient &ui() { return m_client->automation(); }
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }

    // Home with nobody signed in, then the token screen on top.
    void openTokenScreen()
    {
        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.display = m_display->display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        options.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_TUNNEL"), QStringLiteral("fake"));
        m_client = std::make_unique<RunningClient>(options);
        // Other clients on this machine may hold the single-instance guard a while.
        QVERIFY2(m_client->start(3 * kStepMs), qPrintable(m_client->whyNotStarted()));
        QVERIFY2(ui().waitFor(QStringLiteral("vpnHomePage"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("get appDrawer signedIn")), QStringLiteral("ok false"));
        QCOMPARE(ui().request(QStringLiteral("push /token-access")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("tokenAccessScreen"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
    }

    bool landedHomeSignedIn()
    {
        return ui().waitFor(QStringLiteral("vpnHomePage"), QStringLiteral("visible"), true, kStepMs) && settled()
            && ui().waitFor(QStringLiteral("appDrawer"), QStringLiteral("signedIn"), true, kStepMs)
            && ui().request(QStringLiteral("stack")) == QStringLiteral("ok [\"/\"]");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
    }

    void init()
    {
        m_backend = std::make_unique<vesk::test::BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
    }

    void cleanup()
    {
        m_client.reset();
        m_backend.reset();
    }

    // The token's devices fill its plan: the dialog lists them; removing one
    // there signs in at once and lands on home.
    void activationThroughTheDeviceLimitDialog()
    {
        vesk::test::JsonHttp http(m_backend->baseUrl());
        const auto account = vesk::test::premiumDemoToken(http);
        const QList<qint64> devices = vesk::test::addDevices(http, account, account.maxDevices);
        openTokenScreen();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(ui().request(QStringLiteral("type tokenAccessFieldInput ") + account.accessToken.toLower()),
            QStringLiteral("ok"));
        QVERIFY2(ui().click(QStringLiteral("tokenAccessActivateButton")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("deviceDialogList"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("text deviceDialogLimitText")),
            QStringLiteral("ok \"Your plan allows 3 devices. Remove a device to continue.\""));
        QCOMPARE(ui().request(QStringLiteral("get appDrawer signedIn")), QStringLiteral("ok false"));

        const QString remove = QStringLiteral("deviceRemoveButton_%1").arg(devices.at(1));
        QVERIFY2(ui().click(remove), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("removeDeviceText"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(ui().click(QStringLiteral("removeDeviceConfirmButton")), qPrintable(ui().last()));

        QVERIFY2(landedHomeSignedIn(), qPrintable(ui().last()));
        const auto left = http.post(QStringLiteral("/token/devices"), {{QStringLiteral("token"), account.accessToken}});
        QCOMPARE(left.body.value(QStringLiteral("data")).toArray().size(), account.maxDevices - 1);
    }

    // A link while the token screen is open fills the field and signs in; a
    // link with a foreign prefix only fills the field.
    void aLinkWhileTheTokenScreenIsOpenActivatesIt()
    {
        vesk::test::JsonHttp http(m_backend->baseUrl());
        const auto account = vesk::test::premiumDemoToken(http);
        openTokenScreen();
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(sendLink(*m_client, QStringLiteral("veskvpn://activate?token=other-123")), QByteArray("ok"));
        QVERIFY2(ui().waitFor(QStringLiteral("tokenAccessFieldInput"), QStringLiteral("text"),
                     QJsonValue(QStringLiteral("OTHER-123")), kStepMs),
            qPrintable(ui().last()));
        QCOMPARE(ui().request(QStringLiteral("visible tokenAccessFieldError")), QStringLiteral("ok false"));
        QCOMPARE(ui().request(QStringLiteral("route")), QStringLiteral("ok \"/token-access\""));

        QCOMPARE(sendLink(*m_client, QStringLiteral("veskvpn://activate?token=") + account.accessToken.toLower()),
            QByteArray("ok"));
        QVERIFY2(landedHomeSignedIn(), qPrintable(ui().last()));
    }
};

QTEST_GUILESS_MAIN(TestTokenAutomation)
#include "tst_token_automation.moc"
