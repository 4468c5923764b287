/*
 * Checks how the application's addresses are derived, overridden and accepted, without any network
 * traffic. The tables feed pure string checks on AppConfig, while the other tests change
 * process-wide state, either the configured base or an environment variable, and read the result
 * back through the static getters. Because that state outlives a test function, each of those
 * tests puts it back before it ends.
 */
#include "core/config/app_config.h"

#include <QTest>

using namespace vesk;

class TestAppConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void webBaseUrl_data()
    {
        QTest::addColumn<QString>("api");
        QTest::addColumn<QString>("web");
        QTest::newRow("drops /api") << "https://vpn.example.com/api"
                                    << "https://vpn.example.com";
        QTest::newRow("only the last four characters") << "https://api.example.com/v1/api"
                                                       << "https://api.example.com/v1";
        QTest::newRow("no /api: unchanged") << "https://vpn.example.com"
                                            << "https://vpn.example.com";
        // The match is on the exact ending, so "/api/" doesn't count and nothing is normalised.
        QTest::newRow("trailing slash: unchanged") << "https://vpn.example.com/api/"
                                                   << "https://vpn.example.com/api/";
        QTest::newRow("/apis is not /api") << "https://vpn.example.com/apis"
                                           << "https://vpn.example.com/apis";
    }

    void webBaseUrl()
    {
        QFETCH(QString, api);
        QFETCH(QString, web);
        QCOMPARE(AppConfig::webBaseUrlFor(api), web);
    }

    void pagesFollowTheConfiguredBase()
    {
        AppConfig::setApiBaseUrl(QStringLiteral("https://vpn.example.com/api"));
        QCOMPARE(ApiConfig::termsUrl(), QStringLiteral("https://vpn.example.com/terms"));
        QCOMPARE(ApiConfig::privacyUrl(), QStringLiteral("https://vpn.example.com/privacy"));
        QCOMPARE(ApiConfig::registerUrl(), QStringLiteral("https://vpn.example.com/register"));
        QCOMPARE(ApiConfig::buyTokenUrl(), QStringLiteral("https://vpn.example.com/buy"));
        QCOMPARE(ApiConfig::dashboardUrl(), QStringLiteral("https://vpn.example.com/dashboard"));
        QCOMPARE(ApiConfig::faqUrl(), QStringLiteral("https://vpn.example.com/faq"));
        QCOMPARE(ApiConfig::pricingUrl(), QStringLiteral("https://vpn.example.com/pricing"));
        QCOMPARE(ApiConfig::accountUrl(), QStringLiteral("https://vpn.example.com/account"));
        AppConfig::setApiBaseUrl({});
    }

    void environmentOverridesTheBuiltInAddress()
    {
        // The getter has to notice a change made while the process runs, both when the variable
        // appears and when it goes away.
        qputenv("VESKVPN_API_BASE_URL", "https://staging.example.net/api");
        QCOMPARE(AppConfig::apiBaseUrl(), QStringLiteral("https://staging.example.net/api"));
        qunsetenv("VESKVPN_API_BASE_URL");
        QVERIFY(!AppConfig::apiBaseUrl().isEmpty());
        QVERIFY(AppConfig::apiBaseUrlProblem(AppConfig::apiBaseUrl()).isEmpty()); // the built-in one is usable
    }

    void baseAddressPolicy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << "https://vpn.example.com/api" << true;
        QTest::newRow("https with port") << "https://vpn.example.com:8443/api" << true;
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:8765/api" << true;
        QTest::newRow("http to localhost") << "http://localhost:8765/api" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8765/api" << true;
        QTest::newRow("http to a remote host") << "http://vpn.example.com/api" << false;
        QTest::newRow("http to a LAN address") << "http://192.168.1.10/api" << false;
        // Guards against comparing only the start of the host name.
        QTest::newRow("http to a look-alike host") << "http://localhost.example.com/api" << false;
        // Also a loopback address, yet refused: the host is compared with fixed names, not with
        // the whole 127.x range.
        QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2/api" << false;
        QTest::newRow("ftp") << "ftp://vpn.example.com/api" << false;
        QTest::newRow("not a URL") << "::::" << false;
        QTest::newRow("empty") << "" << false;
    }

    void baseAddressPolicy()
    {
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        // An empty string means the address is accepted; otherwise it is the message to show.
        const QString problem = AppConfig::apiBaseUrlProblem(url);
        QCOMPARE(problem.isEmpty(), accepted);
        if (!accepted)
            QVERIFY2(problem.contains(url), qPrintable(problem)); // the message names the address
    }

    void publicIpServices_data()
    {
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("overrides");
        QTest::newRow("four loopback services, blanks and line feeds between")
            << QByteArray(" http://127.0.0.1:1  http://127.0.0.1:2\nhttp://[::1]:3 http://localhost:4 ") << true;
        QTest::newRow("four HTTPS services")
            << QByteArray("https://a.example https://b.example https://c.example https://d.example") << true;
        // An override counts as a whole: a wrong number of entries, or one refused address among
        // four, brings back the complete built-in list.
        QTest::newRow("three") << QByteArray("https://a.example https://b.example https://c.example") << false;
        QTest::newRow("plain HTTP to a remote host")
            << QByteArray("https://a.example http://b.example https://c.example https://d.example") << false;
    }

    void publicIpServices()
    {
        QFETCH(QByteArray, environment);
        QFETCH(bool, overrides);
        // Cleared first, so that a value inherited from the shell can't pass for the built-in
        // list.
        qunsetenv("VESKVPN_PUBLIC_IP_SERVICES");
        const QStringList builtIn = AppConfig::publicIpServices();
        QCOMPARE(builtIn.size(), 4);
        QCOMPARE(AppConfig::publicIpServicesProblem(builtIn), QString());

        qputenv("VESKVPN_PUBLIC_IP_SERVICES", environment);
        const QStringList services = AppConfig::publicIpServices();
        // Cleared before the comparison, because a failing QCOMPARE returns at once and would
        // leave the variable set for the next row.
        qunsetenv("VESKVPN_PUBLIC_IP_SERVICES");
        // simplified() trims the ends and turns each run of blanks or line feeds into one space,
        // so the first row splits into exactly four addresses with no empty entries.
        QCOMPARE(services, overrides ? QString::fromUtf8(environment).simplified().split(QLatin1Char(' ')) : builtIn);
    }
};

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
