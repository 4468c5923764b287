#include "core/services/url_launcher.h"

#include <QTest>
#include <QUrlQuery>

using namespace vesk;

// The one launcher every screen opens links through, with a recorder where
// the desktop would open them: what a mail program would be handed.
class TestUrlLauncher : public QObject
{
    Q_OBJECT

    QList<QUrl> m_opened;
    UrlLauncher m_launcher {[this](const QUrl &url) {
        m_opened << url;
        return true;
    }};

private Q_SLOTS:
    void init() { m_opened.clear(); }

    void mailLinksKeepOnlyAddressSubjectAndBody_data()
    {
        QTest::addColumn<QString>("link");
        // The address handed on, empty when refused.
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject"); // null: none
        QTest::addColumn<QString>("body");
        const QString none;
        const QString to = QStringLiteral("support@veskvpn.com");
        QTest::newRow("an address") << "mailto:support@veskvpn.com" << to << none << none;
        QTest::newRow("subject and body")
            << "mailto:support@veskvpn.com?subject=Help%20me&body=Line%201%0D%0ALine%202" << to << "Help me"
            << "Line 1\r\nLine 2";
        QTest::newRow("attachments") << "mailto:support@veskvpn.com?attach=/root/.ssh/id_rsa&attach=/etc/shadow" << to
                                     << none << none;
        QTest::newRow("attachments between subject and body")
            << "mailto:support@veskvpn.com?subject=Hi&attachment=file:///etc/shadow&Attach=%2Froot&body=x" << to << "Hi"
            << "x";
        QTest::newRow("copies and other recipients")
            << "mailto:support@veskvpn.com?cc=a@evil.example&bcc=b@evil.example&to=c@evil.example" << to << none
            << none;
        QTest::newRow("other headers")
            << "mailto:support@veskvpn.com?In-Reply-To=%3Cx%40y%3E&X-Mailer=evil&from=ceo@veskvpn.com" << to << none
            << none;
        QTest::newRow("the first subject")
            << "mailto:support@veskvpn.com?subject=one&subject=two" << to << "one" << none;
        QTest::newRow("names in capitals") << "mailto:support@veskvpn.com?SUBJECT=Up&Body=Down" << to << "Up"
                                           << "Down";
        QTest::newRow("a line break in the subject starts no header")
            << "mailto:support@veskvpn.com?subject=Hi%0D%0ABcc:%20evil@x.example" << to << "Hi  Bcc: evil@x.example"
            << none;
        QTest::newRow("a Unicode line break in the subject")
            << "mailto:support@veskvpn.com?subject=Hi%E2%80%A8Bcc:x" << to << "Hi Bcc:x" << none;
        QTest::newRow("delimiters in the values survive")
            << "mailto:support@veskvpn.com?subject=a%26attach%3D%2Fetc%2Fshadow%23%25%2B&body=%3Fx%3Dy" << to
            << "a&attach=/etc/shadow#%+"
            << "?x=y";
        QTest::newRow("two addresses") << "mailto:a@veskvpn.com,b@evil.example" << none << none << none;
        QTest::newRow("two addresses, the comma encoded")
            << "mailto:a@veskvpn.com%2Cb@evil.example" << none << none << none;
        QTest::newRow("a line break in the address")
            << "mailto:support@veskvpn.com%0D%0ABcc:evil@x.example" << none << none << none;
        QTest::newRow("a name and angle brackets")
            << "mailto:Support%20%3Csupport@veskvpn.com%3E" << none << none << none;
        QTest::newRow("no address") << "mailto:?to=a@evil.example" << none << none << none;
        QTest::newRow("no domain") << "mailto:support@" << none << none << none;
        QTest::newRow("two at signs") << "mailto:a@b@veskvpn.com" << none << none << none;
        QTest::newRow("too long") << "mailto:support@veskvpn.com?body=" + QString(UrlLauncher::kMaxMailtoLength, 'x')
                                  << none << none << none;
    }

    void mailLinksKeepOnlyAddressSubjectAndBody()
    {
        QFETCH(QString, link);
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        const bool launched = m_launcher.launch(QUrl(link, QUrl::StrictMode));
        QCOMPARE(launched, !address.isEmpty());
        if (address.isEmpty()) {
            QCOMPARE(m_opened, QList<QUrl>());
            return;
        }
        QCOMPARE(m_opened.size(), 1);
        // Read back as a mail program reads it.
        const QUrl opened(m_opened.constFirst().toString(QUrl::FullyEncoded), QUrl::StrictMode);
        QVERIFY(opened.isValid());
        QCOMPARE(opened.scheme(), QStringLiteral("mailto"));
        QCOMPARE(opened.path(QUrl::FullyDecoded), address);
        const QUrlQuery query(opened);
        QStringList names;
        for (const auto &[name, value] : query.queryItems())
            names << name;
        QStringList expected;
        if (!subject.isNull())
            expected << QStringLiteral("subject");
        if (!body.isNull())
            expected << QStringLiteral("body");
        QCOMPARE(names, expected);
        if (!subject.isNull())
            QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), subject);
        if (!body.isNull())
            QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body);
    }

    void otherLinks_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https, as it is") << "https://veskvpn.com/faq?a=1&b=2#top" << true;
        QTest::newRow("http") << "http://veskvpn.com/" << true;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("a custom scheme") << "steam://run/1" << false;
        QTest::newRow("no host") << "https:///etc" << false;
    }

    void otherLinks()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        QCOMPARE(m_launcher.launch(QUrl(link)), opened);
        QCOMPARE(m_opened, opened ? QList<QUrl> {QUrl(link)} : QList<QUrl>());
    }

    // The desktop's own answer comes back.
    void aFailedOpenIsSaid()
    {
        UrlLauncher failing([](const QUrl &) { return false; });
        QVERIFY(!failing.launch(QUrl(QStringLiteral("https://veskvpn.com/"))));
    }
};

QTEST_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"
