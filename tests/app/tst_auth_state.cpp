/*
 * Checks the signed-in state kept in a provider container and what is derived from it: the plan
 * tier, the cached plan and the question about unclaimed premium. Each container test builds a
 * World on a scripted backend or a closed port, lets the first restore settle, acts through the
 * notifier and reads the providers again. The stored token, the preference file and the
 * container's state are checked separately, because a failure may change one and leave the others.
 * The tier rules themselves are tested as a plain function with a fixed time.
 */
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/services/clock.h"
#include "support/await_task.h"
#include "support/scripted_backend.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

// The user sits inside "data" here, while loginAnswer has it at the top level with the plan in a
// separate entitlement. The line break falls between JSON fields and is harmless.
const QByteArray kUserAnswer = R"({"data":{"id":5,"email":"a@b.co","name":"A","plan":"premium","max_devices":3,
                                   "plan_expires_at":null,"is_plan_expired":false,"status":"active"}})";

QByteArray loginAnswer(const char *plan, const char *email)
{
    return QStringLiteral(R"({"success":true,"bearer_token":"tok-%2","user":{"id":5,"email":"%2","name":"A"},
                             "entitlement":{"plan":"%1","max_devices":3,"session_cap_minutes":null}})")
        .arg(QString::fromLatin1(plan), QString::fromLatin1(email))
        .toUtf8();
}

// A container on a backend address, a memory secure store and a preference
// file of the test's own.
struct World
{
    // Members are initialised in the order of their declaration, so dir must come before prefs,
    // store before api, and the container last. They are destroyed in reverse: the container goes
    // first and the directory outlives the preference file's user. The overrides make the
    // providers use this api and these preferences, which the tests can also reach directly.
    explicit World(const QString &baseUrl)
        : store(SecureStore::memoryOnly()),
          prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          api(std::make_shared<ApiClient>(
              ApiClientOptions {baseUrl, std::chrono::milliseconds(3000), {}, std::chrono::milliseconds(3000)}, store)),
          container({apiClientProvider.overrideWithValue(api), preferenceStoreProvider.overrideWithValue(prefs)})
    {
    }
    AuthStateNotifier &auth() { return container.notifier(authStateProvider); }
    // Waits until the state has loaded. Tests of a restored session store the token before calling
    // this; tests that sign in call it first, so that the restore is over before the login.
    AuthState settledState() { return awaitTask(container.future(authStateProvider)); }

    QTemporaryDir dir;
    std::shared_ptr<SecureStore> store;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<ApiClient> api;
    ProviderContainer container;
};

// Gives an address where connecting is refused: the system picks a free port, which is read while
// the probe still listens and then released.
QString closedPortUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api").arg(port);
}

} // namespace

// Needed for the optional date and the tier as columns in effectiveTier_data.
Q_DECLARE_METATYPE(std::optional<QDateTime>)
Q_DECLARE_METATYPE(vesk::PlanTier)

class TestAuthState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void noTokenMeansSignedOutWithoutAnyRequest()
    {
        vesk::test::ScriptedBackend backend;
        World w(backend.baseUrl());
        const AuthState state = w.settledState();
        QCOMPARE(state, AuthState::signedOut());
        QCOMPARE(w.container.read(planTierProvider), PlanTier::free);
        QVERIFY(backend.requests.isEmpty());
    }

    void storedTokenRestoresTheUserAndCachesThePlan()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("GET /api/user", 200, kUserAnswer);
        World w(backend.baseUrl());
        // The token must be stored before the state is first read, or the restore would find none
        // and end signed out.
        awaitTask(w.api->setToken(QStringLiteral("stored")));
        const AuthState state = w.settledState();
        QVERIFY(state.is_authenticated);
        QCOMPARE(state.user_id, std::optional<qint64>(5));
        QCOMPARE(state.session_cap_minutes, std::nullopt);
        QCOMPARE(w.prefs->getString(QStringLiteral("cached_plan")), std::optional<QString>(QStringLiteral("premium")));
        QCOMPARE(w.container.read(planTierProvider), PlanTier::premium);
        QCOMPARE(w.container.read(isPremiumProvider), true);
        QCOMPARE(w.container.read(showAdsProvider), false);
    }

    void unreachableBackendGivesSignedOutAndKeepsTheToken()
    {
        World w(closedPortUrl());
        // Written before the first read, as a plan left over from an earlier run.
        w.prefs->setString(QStringLiteral("cached_plan"), QStringLiteral("premium"));
        awaitTask(w.api->setToken(QStringLiteral("stored")));

        // This has to be checked before waiting for the state, because the cached plan only stands
        // in while the restore is running.
        QVERIFY(w.container.read(authStateProvider).isLoading());
        QCOMPARE(w.container.read(planTierProvider), PlanTier::premium); // while loading: the cached plan

        // A backend that cannot be reached ends the session only in memory. The tier drops to free
        // although the cache said premium, but the token stays stored.
        QCOMPARE(w.settledState(), AuthState::signedOut());
        QCOMPARE(w.container.read(planTierProvider), PlanTier::free);
        QCOMPARE(awaitTask(w.api->getToken()), std::optional<QString>(QStringLiteral("stored")));
    }

    void failedLoginKeepsThePreviousValueAndTheTierFallsBack()
    {
        vesk::test::ScriptedBackend backend;
        World w(backend.baseUrl());
        w.prefs->setString(QStringLiteral("cached_plan"), QStringLiteral("free"));
        w.settledState();
        // Read now, while the file still says "free". The login below writes "premium" to the
        // file, and the last check relies on this provider not following that change.
        awaitTask(w.container.future(cachedPlanProvider)); // read once: "free"

        backend.on("POST /api/auth/login", 200, loginAnswer("premium", "first@example.com"));
        awaitTask(w.auth().login(QStringLiteral("first@example.com"), QStringLiteral("pw")));
        QCOMPARE(w.container.read(planTierProvider), PlanTier::premium);
        QCOMPARE(w.prefs->getString(QStringLiteral("cached_plan")), std::optional<QString>(QStringLiteral("premium")));

        // Scripting the same path again replaces the earlier answer, so the second login fails.
        backend.on("POST /api/auth/login", 401, QByteArray());
        try {
            awaitTask(w.auth().login(QStringLiteral("second@example.com"), QStringLiteral("pw")));
            QFAIL("the login did not fail");
        } catch (const AuthException &e) {
            QCOMPARE(e.message(), QStringLiteral("Incorrect email or password"));
        }
        const auto state = w.container.read(authStateProvider);
        // The state carries the error and the first user's value at the same time, so code that
        // looks only at the value would not notice the failed login.
        QVERIFY(state.hasError());
        QCOMPARE(state.value()->email, std::optional<QString>(QStringLiteral("first@example.com")));
        // The cache cell still holds what it read first.
        QCOMPARE(w.container.read(planTierProvider), PlanTier::free);
    }

    void activationSignsInWithoutNameOrCap()
    {
        vesk::test::ScriptedBackend backend;
        // The answer has no name and its plan is spelled "Premium". The expiry lies far ahead, so
        // the plan counts as running and its date is cached.
        backend.on("POST /api/activate", 200,
            R"({"success":true,"api_token":"api","user":{"id":9,"plan":"Premium","max_devices":5,"plan_expires_at":"2099-01-01T00:00:00Z"}})");
        World w(backend.baseUrl());
        w.settledState();
        awaitTask(w.auth().activateToken(QStringLiteral("vesk-1")));
        const AuthState state = *w.container.read(authStateProvider).value();
        QCOMPARE(state.user_id, std::optional<qint64>(9));
        QCOMPARE(state.name, std::nullopt);
        QCOMPARE(state.is_plan_expired, false);
        QCOMPARE(w.container.read(planTierProvider), PlanTier::premium); // any letter case
        QVERIFY(w.prefs->contains(QStringLiteral("cached_plan_expires_at")));
    }

    void signOutClearsTheCacheAndTheTier()
    {
        vesk::test::ScriptedBackend backend;
        backend.on("POST /api/auth/login", 200, loginAnswer("premium", "a@b.co"));
        World w(backend.baseUrl());
        w.settledState();
        awaitTask(w.auth().login(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        // The login has already made requests, so only the difference after logout is compared.
        const int requests = backend.requests.size();
        awaitTask(w.auth().logout());
        QCOMPARE(*w.container.read(authStateProvider).value(), AuthState::signedOut());
        QCOMPARE(w.container.read(authStateProvider).isLoading(), false);
        QVERIFY(!w.prefs->contains(QStringLiteral("cached_plan")));
        QVERIFY(!w.prefs->contains(QStringLiteral("cached_plan_expires_at")));
        QCOMPARE(awaitTask(w.api->getToken()), std::nullopt);
        QCOMPARE(w.container.read(planTierProvider), PlanTier::free);
        // The backend is asked to revoke the token, once.
        QCOMPARE(backend.requests.size(), requests + 1);
        QCOMPARE(backend.last().path, QStringLiteral("/api/auth/logout"));
    }

    void effectiveTier_data()
    {
        QTest::addColumn<bool>("expiredFlag");
        QTest::addColumn<QString>("plan");
        QTest::addColumn<std::optional<QDateTime>>("expires");
        QTest::addColumn<PlanTier>("tier");
        // The rows are offsets from this moment, so it must stay equal to the one in
        // effectiveTier.
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
        const std::optional<QDateTime> never;
        QTest::newRow("premium") << false << "premium" << never << PlanTier::premium;
        QTest::newRow("PREMIUM") << false << "PREMIUM" << never << PlanTier::premium;
        // The plan has to be the whole word "premium"; letter case does not matter, but a longer
        // name gives the free tier.
        QTest::newRow("premium_monthly is not premium") << false << "premium_monthly" << never << PlanTier::free;
        QTest::newRow("free") << false << "free" << never << PlanTier::free;
        QTest::newRow("ended a minute ago")
            << false << "premium" << std::optional<QDateTime>(now.addSecs(-60)) << PlanTier::free;
        QTest::newRow("ends in a minute")
            << false << "premium" << std::optional<QDateTime>(now.addSecs(60)) << PlanTier::premium;
        // The expired flag wins over the date: the plan is refused although its end is 30 days
        // ahead.
        QTest::newRow("flagged expired") << true << "premium" << std::optional<QDateTime>(now.addDays(30))
                                         << PlanTier::free;
    }

    void effectiveTier()
    {
        QFETCH(bool, expiredFlag);
        QFETCH(QString, plan);
        QFETCH(std::optional<QDateTime>, expires);
        QFETCH(PlanTier, tier);
        const QDateTime now(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);
        // The time is passed in, so the rows one minute either side of the end give the same
        // result on any day.
        QCOMPARE(effectivePlanTier(expiredFlag, plan, expires, now), tier);
    }

    void unclaimedPremiumAsksOnlyForSignedInNonPremium()
    {
        vesk::test::ScriptedBackend backend;
        // The backend would answer true, so the false results below can only come from not asking
        // it.
        backend.on("GET /api/account", 200, R"({"unclaimed_premium":true})");
        World w(backend.baseUrl());
        w.settledState();
        QCOMPARE(awaitTask(w.container.future(unclaimedPremiumProvider)), false);
        QVERIFY(backend.requests.isEmpty());

        backend.on("POST /api/auth/login", 200, loginAnswer("premium", "a@b.co"));
        awaitTask(w.auth().login(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        QCOMPARE(awaitTask(w.container.future(unclaimedPremiumProvider)), false);
        // The last request is still the login, which shows that a premium user caused no account
        // request.
        QCOMPARE(backend.last().path, QStringLiteral("/api/auth/login"));

        backend.on("POST /api/auth/login", 200, loginAnswer("free", "a@b.co"));
        awaitTask(w.auth().login(QStringLiteral("a@b.co"), QStringLiteral("pw")));
        // Signing in again with the free plan changes the state, and the provider, read a third
        // time, now asks the backend.
        QCOMPARE(awaitTask(w.container.future(unclaimedPremiumProvider)), true);
        QCOMPARE(backend.last().path, QStringLiteral("/api/account"));
        QCOMPARE(w.container.read(unclaimedPremiumDismissedProvider), false);
    }
};

// The container and the network calls need an event loop but no GUI.
QTEST_GUILESS_MAIN(TestAuthState)
#include "tst_auth_state.moc"
