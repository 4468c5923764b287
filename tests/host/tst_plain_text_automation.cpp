#include "support/backend_process.h"
#include "support/raw_http_server.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

// A backend's texts reach the screens as plain text: a server's city that
// carries markup is shown as typed, and an image it names is never fetched.
// The real client in a real window (Xvfb with Mesa) against the reference
// backend, whose catalogue the test rewrites; a second loopback listener
// counts every request for the image.
using vesk::test::AutomationClient;
using vesk::test::RunningClient;

namespace {

constexpr int kStepMs = 20000;
// The seeded catalogue's Nairobi server.
constexpr int kNairobi = 7;
// Text.PlainText
constexpr int kPlainText = 0;

bool rewriteCities(const QString &databasePath, const QString &markup)
{
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE servers SET city = ? || city || ' <b>bold</b>'"));
            query.addBindValue(markup);
            done = query.exec() && query.numRowsAffected() > 0;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return done;
}

} // namespace

class TestPlainTextAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    std::unique_ptr<vesk::test::BackendProcess> m_backend;
    std::unique_ptr<RunningClient> m_client;
    int m_pixelRequests = 0;
    std::unique_ptr<vesk::test::RawHttpServer> m_pixel;
    QString m_markup;

    AutomationClient &ui() { return m_client->automation(); }
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        m_pixel = std::make_unique<vesk::test::RawHttpServer>([this](QTcpSocket *socket) {
            ++m_pixelRequests;
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        m_markup = QStringLiteral(R"(<img src="%1">)").arg(m_pixel->baseUrl(QStringLiteral("/pixel.png")));
        m_backend = std::make_unique<vesk::test::BackendProcess>(QStringList {QStringLiteral("--seed-demo")});
        QVERIFY(rewriteCities(m_backend->databasePath(), m_markup));

        RunningClient::Options options;
        options.backendUrl = m_backend->baseUrl();
        options.display = m_display->display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        m_client = std::make_unique<RunningClient>(options);
        QVERIFY2(m_client->start(kStepMs), qPrintable(m_client->whyNotStarted()));
        QVERIFY2(ui().waitFor(QStringLiteral("connectButton"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
    }

    void cleanupTestCase() { m_client.reset(); }

    void theHomeCardShowsTheCityAsTyped()
    {
        // The free server is chosen without a tap; its card names it.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("text serverCardTitle")).contains(QLatin1String("bold")); },
            kStepMs));
        const QString title = ui().value(QStringLiteral("text serverCardTitle")).toString();
        QVERIFY2(title.contains(m_markup) && title.endsWith(QLatin1String(" <b>bold</b>")), qPrintable(title));
        QCOMPARE(ui().get(QStringLiteral("serverCardTitle"), QStringLiteral("textFormat")).toInt(), kPlainText);
        if (const QString shot = qEnvironmentVariable("VESKVPN_PLAIN_TEXT_SHOTS"); !shot.isEmpty())
            QVERIFY(ui().screenshot(shot + QStringLiteral("/home.png")));
    }

    void theServerListShowsEveryCityAsTyped()
    {
        const QString tile = QStringLiteral("serverTile_%1").arg(kNairobi);
        QCOMPARE(ui().request(QStringLiteral("push /servers")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(tile, QStringLiteral("visible"), true, kStepMs), qPrintable(ui().last()));
        QCOMPARE(ui().get(tile, QStringLiteral("city")).toString(), m_markup + QStringLiteral("Nairobi <b>bold</b>"));
        if (const QString shot = qEnvironmentVariable("VESKVPN_PLAIN_TEXT_SHOTS"); !shot.isEmpty())
            QVERIFY(ui().screenshot(shot + QStringLiteral("/servers.png")));
    }

    // Last: by now every screen above has been laid out and drawn, with
    // the time an image fetch takes on loopback to spare.
    void noScreenFetchedTheImage()
    {
        QTest::qWait(1000);
        QCOMPARE(m_pixelRequests, 0);
    }
};

QTEST_MAIN(TestPlainTextAutomation)
#include "tst_plain_text_automation.moc"
