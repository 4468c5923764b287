/*
 * Plants an image tag and bold tags in texts that a backend supplies, then reads them back from
 * the client's screens and checks that they arrive unchanged and are set to plain text.
 * initTestCase() starts the listener first, because the planted tag contains its address. Each
 * test brings its own backend, starts the client against it with startClient(), walks through its
 * screens and ends with expectNoImageFetched(). The request counter is shared by all tests and is
 * never set back.
 */
#include "support/backend_process.h"
#include "support/raw_http_server.h"
#include "support/running_client.h"
#include "support/scripted_backend.h"
#include "support/virtual_display.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

// A backend's texts reach the screens as plain text: a server's city or an
// error message that carries markup is shown as typed, and an image it names
// is never fetched. The real client in a real window (Xvfb with Mesa),
// against the reference backend whose catalogue the test rewrites, or a
// scripted one for an error; a second loopback listener counts every
// request for the image.
using vesk::test::AutomationClient;
using vesk::test::RunningClient;

namespace {

constexpr int kStepMs = 20000;
// The seeded catalogue's Nairobi server.
constexpr int kNairobi = 7;
// Text.PlainText
constexpr int kPlainText = 0;

// Puts the markup before each city and bold tags after it, so Nairobi becomes the image tag, then
// "Nairobi <b>bold</b>". False if the database does not open, the update fails or no row was
// changed, since a test on an untouched catalogue would prove nothing.
bool rewriteCities(const QString &databasePath, const QString &markup)
{
    // A name of its own keeps this connection apart from any other in the process, the default one
    // included.
    const QString name = QUuid::createUuid().toString();
    bool done = false;
    {
        // The inner block makes the query and the database handle go out of scope before
        // removeDatabase(), which must not be called while either still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("UPDATE servers SET city = ? || city || ' <b>bold</b>'"));
            // Bound as a value, so the quotes inside the tag need no escaping in the SQL.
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
    // Declared before the listener whose handler counts it up, so it outlives that handler. A
    // fetch in one test also fails the tests after it, as the count runs on.
    int m_pixelRequests = 0;
    std::unique_ptr<vesk::test::RawHttpServer> m_pixel;
    QString m_markup;
    std::unique_ptr<RunningClient> m_client;

    AutomationClient &ui() { return m_client->automation(); }
    bool settled() { return ui().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false, kStepMs); }

    // A returning user's client on the home screen.
    void startClient(const QString &backendUrl)
    {
        RunningClient::Options options;
        options.backendUrl = backendUrl;
        options.display = m_display->display();
        options.preferences.insert(QStringLiteral("seen_onboarding"), true);
        m_client = std::make_unique<RunningClient>(options);
        QVERIFY2(m_client->start(kStepMs), qPrintable(m_client->whyNotStarted()));
        QVERIFY2(ui().waitFor(QStringLiteral("vpnHomePage"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
    }

    // Does nothing unless the variable names a folder; the pictures are for people to look at, and
    // no check reads them.
    void screenshot(const QString &name)
    {
        if (const QString folder = qEnvironmentVariable("VESKVPN_PLAIN_TEXT_SHOTS"); !folder.isEmpty())
            QVERIFY(ui().screenshot(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

    // By now every screen of the test has been laid out and drawn, with the
    // time an image fetch takes on loopback to spare.
    void expectNoImageFetched()
    {
        // QTest::qWait keeps handling events while it waits, so a late request can still be
        // counted, which a plain sleep in this thread would not allow.
        QTest::qWait(1000);
        QCOMPARE(m_pixelRequests, 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        m_pixel = std::make_unique<vesk::test::RawHttpServer>([this](QTcpSocket *socket) {
            ++m_pixelRequests;
            // An empty body and a closed connection end the exchange at once; the count alone
            // matters, not whether an image arrives.
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        m_markup = QStringLiteral(R"(<img src="%1">)").arg(m_pixel->baseUrl(QStringLiteral("/pixel.png")));
    }

    void cleanup() { m_client.reset(); }

    void serverCitiesAreShownAsTyped()
    {
        vesk::test::BackendProcess backend(QStringList {QStringLiteral("--seed-demo")});
        // Rewritten before the client starts, so that the first catalogue it asks for already
        // carries the markup.
        QVERIFY(rewriteCities(backend.databasePath(), m_markup));
        startClient(backend.baseUrl());
        // A failed QVERIFY inside startClient() leaves only that helper, so the test has to ask
        // for the failure and stop itself; otherwise it would go on with a client that may not be
        // running.
        if (QTest::currentTestFailed())
            return;

        // The free server is chosen without a tap; its card names it.
        QVERIFY(QTest::qWaitFor(
            [&] { return ui().request(QStringLiteral("text serverCardTitle")).contains(QLatin1String("bold")); },
            kStepMs));
        const QString title = ui().value(QStringLiteral("text serverCardTitle")).toString();
        // The card may put more before the city, such as the country, so the tag is looked for
        // anywhere and only the end is fixed.
        QVERIFY2(title.contains(m_markup) && title.endsWith(QLatin1String(" <b>bold</b>")), qPrintable(title));
        // The text property gives back its source in any format, so the comparison above would
        // pass for rich text too; only the format shows that the tags are not interpreted.
        QCOMPARE(ui().get(QStringLiteral("serverCardTitle"), QStringLiteral("textFormat")).toInt(), kPlainText);
        screenshot(QStringLiteral("home"));

        const QString tile = QStringLiteral("serverTile_%1").arg(kNairobi);
        QCOMPARE(ui().request(QStringLiteral("push /servers")), QStringLiteral("ok"));
        QVERIFY2(settled(), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(tile, QStringLiteral("visible"), true, kStepMs), qPrintable(ui().last()));
        // The tile's city property holds the city alone, so here the whole string can be compared.
        QCOMPARE(ui().get(tile, QStringLiteral("city")).toString(), m_markup + QStringLiteral("Nairobi <b>bold</b>"));
        screenshot(QStringLiteral("servers"));
        expectNoImageFetched();
    }

    void anErrorMessageIsShownAsTyped()
    {
        vesk::test::ScriptedBackend backend;
        const QString message = m_markup + QStringLiteral("Wrong <b>password</b>");
        // The refusal is in the body, with success set to false, while the HTTP status is 200, so
        // the client has to take the message from the JSON.
        backend.on("POST /api/auth/login", 200,
            QJsonDocument(QJsonObject {{QStringLiteral("success"), false}, {QStringLiteral("message"), message}})
                .toJson(QJsonDocument::Compact));
        startClient(backend.baseUrl());
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(ui().request(QStringLiteral("go /login")), QStringLiteral("ok"));
        QVERIFY2(ui().waitFor(QStringLiteral("loginScreen"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        QVERIFY2(settled(), qPrintable(ui().last()));
        // What is typed does not decide the outcome: the script names only the method and path and
        // has one fixed answer.
        QCOMPARE(ui().request(QStringLiteral("type loginEmailField ada@veskvpn.test")), QStringLiteral("ok"));
        QCOMPARE(ui().request(QStringLiteral("type loginPasswordField wrong-password")), QStringLiteral("ok"));
        QVERIFY2(ui().click(QStringLiteral("loginSignInButton")), qPrintable(ui().last()));
        QVERIFY2(ui().waitFor(QStringLiteral("loginErrorBox"), QStringLiteral("visible"), true, kStepMs),
            qPrintable(ui().last()));
        // Compared whole, so a client that strips, escapes or adds to the message fails here.
        QCOMPARE(ui().value(QStringLiteral("text loginErrorBoxText")).toString(), message);
        QCOMPARE(ui().get(QStringLiteral("loginErrorBoxText"), QStringLiteral("textFormat")).toInt(), kPlainText);
        screenshot(QStringLiteral("login-error"));
        expectNoImageFetched();
    }
};

QTEST_MAIN(TestPlainTextAutomation)
#include "tst_plain_text_automation.moc"
