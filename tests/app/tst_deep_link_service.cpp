/*
 * Tests how deep links become activation tokens. A table of links with expected tokens is run
 * twice: through the static tokenFromLink, and through a live service that receives them from a
 * scripted listener. The other tests cover the service's life: a starting link, later links,
 * subscribers, disposal during and after initialize, and creation through a provider container. In
 * these, initialize is awaited before links are pushed, and results are compared straight after
 * the push without running the event loop, so delivery has to be synchronous. The last test checks
 * how the desktop listener picks a link from its arguments.
 */
#include "core/config/app_config.h"
#include "core/services/deep_link_service.h"
#include "core/services/desktop_deep_link_listener.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// The backend that web links are measured against: https, no explicit port, and a path of /api.
// The rows below show that this path plays no part in the match: /activate on the host is
// accepted, while /api/activate is refused.
const QUrl kBackend(QStringLiteral("https://vpn.example.com/api"));

// Links handed in by the test: one to start with, more while it runs.
class ScriptedListener : public DeepLinkListener
{
public:
    // Without an argument the listener reports no starting link, so tests that leave it out see
    // only the links they push.
    explicit ScriptedListener(std::optional<QString> initial = std::nullopt) : m_initial(std::move(initial)) { }
    QCoro::Task<std::optional<QString>> initialLink() override
    {
        ++initialAsked;
        co_return m_initial;
    }
    // Makes the base class's publishLink callable from a test, standing in for a link that arrives
    // while the program runs.
    void push(const QString &link) { publishLink(link); }
    int initialAsked = 0;

private:
    std::optional<QString> m_initial;
};

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

// A service on a scripted listener that records every token it publishes.
struct Fixture
{
    // The callback captures this, so a Fixture has to stay where it was built; copying or moving
    // it would leave the callback writing to the old object's tokens.
    explicit Fixture(std::optional<QString> initial = std::nullopt)
        : listener(std::make_shared<ScriptedListener>(std::move(initial))), service(listener, kBackend)
    {
        subscription = service.listenTokens([this](const QString &token) { tokens << token; });
    }
    // Member order matters. The service is constructed from listener, so listener comes first;
    // subscription comes last, so it is destroyed while service and the tokens list its callback
    // writes to still exist.
    std::shared_ptr<ScriptedListener> listener;
    DeepLinkService service;
    QStringList tokens;
    Subscription subscription;
};

} // namespace

// Qt Test runs the private slots as test functions and pairs each one with the slot of the same
// name ending in _data, which supplies its rows.
class TestDeepLinkService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void recognisesTokens_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("token"); // empty: no token
        const auto row
            = [](const char *name, const QString &link, const QString &token) { QTest::newRow(name) << link << token; };
        const auto u = [](const char *utf8) { return QString::fromUtf8(utf8); };

        // The app's own scheme, rule by rule and in order.
        row("host activate", u("veskvpn://activate?token=ABC-123"), u("ABC-123"));
        row("host activate in capitals", u("veskvpn://ACTIVATE?token=abc"), u("abc"));
        row("scheme in capitals", u("VESKVPN://activate?token=X1"), u("X1"));
        row("host activate without token", u("veskvpn://activate"), QString());
        row("host activate with empty token", u("veskvpn://activate?token="), QString());
        // Once the host is activate, only the query is consulted. SEGMENT would be a token by the
        // first-segment rule, but there is no fallback to it.
        row("host activate decides before the path", u("veskvpn://activate/SEGMENT"), QString());
        row("host activate, other parameter only", u("veskvpn://activate?code=X"), QString());
        row("path activate", u("veskvpn://open/activate?token=T1"), u("T1"));
        // The word may stand anywhere in the path, and it makes the query the source: the result
        // is T2, not the segment please-activate-now.
        row("path contains activate", u("veskvpn://open/please-activate-now?token=T2"), u("T2"));
        // Without a query token the result is none; the segment activate must not itself be taken
        // for a token.
        row("path activate without token", u("veskvpn://open/activate"), QString());
        row("first path segment", u("veskvpn://open/TOKEN42/extra"), u("TOKEN42"));
        row("first path segment decoded, blank kept", u("veskvpn://open/Tok%20en"), u("Tok en"));
        // With no // after the scheme, QUrl finds no host and the path is TOKEN42 without a
        // leading slash, so the segment rule must cope with both forms.
        row("no authority, path is the token", u("veskvpn:TOKEN42"), u("TOKEN42"));
        // The path is //TOKEN, whose first segment is empty. The search stops there and does not
        // move on to TOKEN.
        row("empty first segment", u("veskvpn://open//TOKEN"), QString());
        // QUrl lower-cases hosts while parsing, so the original case is gone before the token is
        // read. A token whose case matters has to travel in the query or the path.
        row("token in the host, lower-cased", u("veskvpn://AbC-123"), u("abc-123"));
        row("token in the host, bare slash", u("veskvpn://AbC-123/"), u("abc-123"));
        row("nothing at all", u("veskvpn://"), QString());
        row("scheme only", u("veskvpn:"), QString());
        // A plus sign is not form encoding for a blank here; a+b must come out unchanged, while
        // %2F and %20 in the next rows are decoded.
        row("token passed as found, plus kept", u("veskvpn://activate?token=a+b"), u("a+b"));
        row("token percent-decoded", u("veskvpn://activate?token=a%2Fb"), u("a/b"));
        row("token with inner blank", u("veskvpn://activate?token=a%20b"), u("a b"));

        // Links to the backend's own web site.
        row("backend activate", u("https://vpn.example.com/activate?token=WEB1"), u("WEB1"));
        row("backend host in capitals", u("https://VPN.Example.COM/activate?token=WEB2"), u("WEB2"));
        // 443 is the default port for https, so naming it has to compare equal to the backend
        // address, which names none.
        row("backend default port named", u("https://vpn.example.com:443/activate?token=WEB3"), u("WEB3"));
        row("backend path below activate", u("https://vpn.example.com/activate/x?token=WEB4"), u("WEB4"));
        // The path test is a plain prefix test, not one on whole segments: /activated passes as
        // well as /activate/x.
        row("backend path starting with activate", u("https://vpn.example.com/activated?token=WEB5"), u("WEB5"));
        row("backend path not starting with activate", u("https://vpn.example.com/api/activate?token=X"), QString());
        row("backend activate without token", u("https://vpn.example.com/activate"), QString());
        row("backend activate with empty token", u("https://vpn.example.com/activate?token="), QString());
        row("another host", u("https://other.example.com/activate?token=X"), QString());

        // Look-alikes and tricks.
        row("backend host as a prefix", u("https://vpn.example.com.evil.test/activate?token=X"), QString());
        row("backend host as a suffix", u("https://evilvpn.example.com/activate?token=X"), QString());
        // Text before the @ is user information, so the host of this link is evil.test. The next
        // row has the right host and is still refused because of its user part.
        row("backend host as user part", u("https://vpn.example.com@evil.test/activate?token=X"), QString());
        row("user part before the backend", u("https://user@vpn.example.com/activate?token=X"), QString());
        row("backend on another port", u("https://vpn.example.com:8443/activate?token=X"), QString());
        row("plain http to the backend", u("http://vpn.example.com/activate?token=X"), QString());
        row("another scheme", u("ftp://vpn.example.com/activate?token=X"), QString());
        row("script scheme", u("javascript:alert(1)"), QString());
        // Two values are ambiguous, so neither A nor B is picked.
        row("token named twice", u("veskvpn://activate?token=A&token=B"), QString());
        row("encoded NUL", u("veskvpn://activate?token=AB%00CD"), QString());
        row("encoded line feed", u("veskvpn://activate?token=AB%0ACD"), QString());
        row("encoded escape in a segment", u("veskvpn://open/AB%1BCD"), QString());
        // These bytes decode to U+202E, an invisible formatting character. Refusing only ASCII
        // control characters would let this row and the next one through.
        row("encoded right-to-left override", u("veskvpn://activate?token=AB%E2%80%AECD"), QString());
        row("encoded zero-width space", u("veskvpn://activate?token=AB%E2%80%8BCD"), QString());
        // The bytes FF and FE never occur in valid UTF-8, so the value cannot be decoded
        // faithfully and is dropped.
        row("broken UTF-8", u("veskvpn://activate?token=%FF%FE"), QString());
        row("raw line feed", u("veskvpn://activate?token=A\nB"), QString());
        // The same blank written as %20 is accepted above; it is the unencoded character in the
        // link text that is refused.
        row("raw blank", u("veskvpn://activate?token=A B"), QString());
        row("leading blank", u(" veskvpn://activate?token=A"), QString());
        row("empty text", QString(), QString());
        row("not a link", u("ABC-123"), QString());

        // The size bound.
        const QString prefix = u("veskvpn://activate?token=");
        // The bound applies to the whole link, not to the token. The prefix has 25 characters, so
        // the token gets kMaxLinkLength minus 25 and the link lands exactly on the bound, which is
        // still accepted; one more A is refused.
        const QString longest = repeated('A', int(DeepLinkService::kMaxLinkLength - prefix.size()));
        row("link at the size bound", prefix + longest, longest);
        row("link one past the size bound", prefix + longest + u("A"), QString());
        row("huge link", prefix + repeated('A', 100000), QString());
    }

    void recognisesTokens()
    {
        QFETCH(QString, link);
        QFETCH(QString, token);
        const std::optional<QString> found = DeepLinkService::tokenFromLink(link, kBackend);
        QCOMPARE(found.value_or(QString()), token);
        // The comparison above cannot tell a missing token from an empty one, since value_or maps
        // both to an empty string. This check demands that a refused link yields no value at all.
        QVERIFY(!found || !found->isEmpty());
    }

    // The same recognition runs in the service: what it finds is published,
    // nothing else is.
    void serviceHandlesLinksByTheSameRules_data() { recognisesTokens_data(); }
    void serviceHandlesLinksByTheSameRules()
    {
        QFETCH(QString, link);
        QFETCH(QString, token);
        Fixture f;
        awaitTask(f.service.initialize());
        f.listener->push(link);
        // A refused link must leave the list empty, not add an empty string to it.
        QCOMPARE(f.tokens, token.isEmpty() ? QStringList() : QStringList {token});
    }

    void startingLinkFirstThenLaterLinks()
    {
        Fixture f(QStringLiteral("veskvpn://activate?token=FIRST"));
        awaitTask(f.service.initialize());
        f.listener->push(QStringLiteral("veskvpn://activate?token=SECOND"));
        QCOMPARE(f.tokens, (QStringList {QStringLiteral("FIRST"), QStringLiteral("SECOND")}));
        // A second initialize neither asks again nor subscribes twice.
        awaitTask(f.service.initialize());
        f.listener->push(QStringLiteral("veskvpn://activate?token=THIRD"));
        // Three links give three tokens. A second subscription made by the repeated initialize
        // would deliver THIRD twice and make it four.
        QCOMPARE(f.tokens.size(), 3);
        QCOMPARE(f.listener->initialAsked, 1);
    }

    // EARLY is recognised before anyone subscribes and is not replayed, so both lists start with
    // LATE. Closing one subscription ends only that one: after LAST the first list still has one
    // entry and the second has two.
    void tokensPublishedWhileNobodyListensAreLost()
    {
        auto listener = std::make_shared<ScriptedListener>();
        DeepLinkService service(listener, kBackend);
        awaitTask(service.initialize());
        listener->push(QStringLiteral("veskvpn://activate?token=EARLY"));

        QStringList first;
        QStringList second;
        auto a = service.listenTokens([&](const QString &t) { first << t; });
        auto b = service.listenTokens([&](const QString &t) { second << t; });
        listener->push(QStringLiteral("veskvpn://activate?token=LATE"));
        QCOMPARE(first, QStringList {QStringLiteral("LATE")});
        QCOMPARE(second, QStringList {QStringLiteral("LATE")});

        a.close();
        listener->push(QStringLiteral("veskvpn://activate?token=LAST"));
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 2);
    }

    // The counter follows the state: a refused link leaves it at 0, an accepted token raises it to
    // 1, and consuming that token raises it to 2.
    void changeListenersHearTokensAndDecisions()
    {
        Fixture f;
        int changes = 0;
        auto subscription = f.service.addListener([&] { ++changes; });
        awaitTask(f.service.initialize());
        f.listener->push(QStringLiteral("https://other.example.com/activate?token=X"));
        QCOMPARE(changes, 0);
        f.listener->push(QStringLiteral("veskvpn://activate?token=T"));
        QCOMPARE(changes, 1);
        f.service.consumePendingToken();
        QCOMPARE(changes, 2);
    }

    void disposeEndsEverything()
    {
        Fixture f;
        int changes = 0;
        auto subscription = f.service.addListener([&] { ++changes; });
        awaitTask(f.service.initialize());
        QVERIFY(f.listener->hasLinkListeners());
        f.service.dispose();
        QVERIFY(!f.listener->hasLinkListeners());
        f.listener->push(QStringLiteral("veskvpn://activate?token=T"));
        f.service.consumePendingToken();
        QVERIFY(f.tokens.isEmpty());
        QCOMPARE(changes, 0);
        // Subscribing after dispose is allowed but yields a subscription that is inactive from the
        // start.
        QVERIFY(!f.service.listenTokens([](const QString &) {}).isActive());
    }

    // A service disposed while it waits for the starting link never touches
    // the listener afterwards.
    void disposeWhileInitializing()
    {
        // Holds initialize at its wait for the starting link, then answers with a valid link, so a
        // late result that was still processed would show up as a token or a subscription.
        class SlowListener : public ScriptedListener
        {
        public:
            QCoro::Task<std::optional<QString>> initialLink() override
            {
                co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                co_return QStringLiteral("veskvpn://activate?token=LATE");
            }
        };
        auto listener = std::make_shared<SlowListener>();
        QStringList tokens;
        {
            DeepLinkService service(listener, kBackend);
            auto subscription = service.listenTokens([&](const QString &t) { tokens << t; });
            // Started without being awaited. The event loop does not run before the closing brace,
            // so the 50 ms timer cannot fire and the service is destroyed while initialize is
            // still suspended.
            spawn(QStringLiteral("test"), service.initialize());
        }
        // Runs the event loop well past the 50 ms, so the suspended coroutine gets its chance to
        // resume before the checks.
        QTest::qWait(150);
        QVERIFY(tokens.isEmpty());
        QVERIFY(!listener->hasLinkListeners());
    }

    void cellUsesTheConfiguredBackendAndDisposesWithTheContainer()
    {
        // Set before the provider is read, because the service made there gets its backend from
        // the configuration and not from an argument of this test.
        AppConfig::setApiBaseUrl(QStringLiteral("https://vpn.example.com/api"));
        auto listener = std::make_shared<ScriptedListener>();
        QStringList tokens;
        {
            // The override takes the interface type, hence the conversion; the test keeps its own
            // ScriptedListener pointer to push links and to inspect the listener once the
            // container is gone.
            ProviderContainer container(
                {deepLinkListenerProvider.overrideWithValue(std::shared_ptr<DeepLinkListener>(listener))});
            auto service = container.read(deepLinkServiceProvider);
            QCOMPARE(container.read(deepLinkServiceProvider), service);
            auto subscription = service->listenTokens([&](const QString &t) { tokens << t; });
            awaitTask(service->initialize());
            listener->push(QStringLiteral("https://vpn.example.com/activate?token=WEB"));
            listener->push(QStringLiteral("https://other.example.com/activate?token=X"));
        }
        QCOMPARE(tokens, QStringList {QStringLiteral("WEB")});
        QVERIFY(!listener->hasLinkListeners());
        AppConfig::setApiBaseUrl(QString());
    }

    void desktopListenerTakesTheFirstLinkArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("link");
        const QString app = QStringLiteral("veskvpn://activate?token=T");
        const QString web = QStringLiteral("https://vpn.example.com/activate?token=W");
        QTest::newRow("none") << QStringList() << QString();
        QTest::newRow("options only") << QStringList {QStringLiteral("--verbose")} << QString();
        QTest::newRow("after an option") << QStringList {QStringLiteral("--verbose"), app} << app;
        QTest::newRow("first of two") << QStringList {web, app} << web;
        // An argument that is too long does not end the search: the 5010-character link is passed
        // over and the next one is returned.
        QTest::newRow("oversized skipped")
            << QStringList {QStringLiteral("veskvpn://") + repeated('A', 5000), app} << app;
        QTest::newRow("other scheme skipped") << QStringList {QStringLiteral("file:///etc/passwd"), app} << app;
    }

    void desktopListenerTakesTheFirstLinkArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, link);
        DesktopDeepLinkListener listener(arguments);
        QCOMPARE(awaitTask(listener.initialLink()).value_or(QString()), link);
        QStringList later;
        auto subscription = listener.listenLinks([&](const QString &l) { later << l; });
        // A delivered link reaches subscribers as it is, with no token extracted. The list holds
        // this link alone, since the starting link is only returned by initialLink.
        listener.deliver(QStringLiteral("veskvpn://x"));
        QCOMPARE(later, QStringList {QStringLiteral("veskvpn://x")});
    }
};

// Creates a QCoreApplication without any GUI, which provides the event loop that the timer and
// qWait depend on.
QTEST_GUILESS_MAIN(TestDeepLinkService)
#include "tst_deep_link_service.moc"
