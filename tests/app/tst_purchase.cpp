/*
 * Checks the purchase feature from the bottom up: plan records read from JSON, the texts derived
 * from them, the view that loads them and the QML screen that shows them. Tests that need exact or
 * failing answers script them in a ScriptedBackend, while others share one BackendProcess made in
 * initTestCase. Either way the base URL goes into a ConnectionWorld, whose container the view or
 * window under test works from. The helpers at the top build plans as JSON or as records, so that
 * a table row spells out just the field it varies.
 */
#include "core/config/app_config.h"
#include "core/models/json_reader.h"
#include "core/providers/purchase_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/url_launcher.h"
#include "features/purchase/purchase_view.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"
#include "support/scripted_backend.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace vesk;
using namespace vesk::test;

namespace {

// Currency, days and devices differ on purpose from the defaults KES, 30 and 3, so a field that
// wrongly fell back to its default would show up as a mismatch. The price of 499.6 also matters:
// the retry test on the screen expects it as "USD 500".
QJsonObject fullPlan()
{
    return {
        {QStringLiteral("id"), 2},
        {QStringLiteral("name"), QStringLiteral("Premium Monthly")},
        {QStringLiteral("code"), QStringLiteral("premium_monthly")},
        {QStringLiteral("price"), 499.6},
        {QStringLiteral("currency"), QStringLiteral("USD")},
        {QStringLiteral("duration_days"), 90},
        {QStringLiteral("max_devices"), 5},
        {QStringLiteral("description"), QStringLiteral("Every server")},
        {QStringLiteral("features"), QJsonArray {QStringLiteral("No ads"), QStringLiteral("All servers")}},
        {QStringLiteral("is_active"), true},
    };
}

// Carries just the four keys a plan can't do without; the rows of planReading_data that drop or
// spoil one of them expect a failure. Whatever else a plan holds has to come from defaults, which
// makes this the input for checking them.
QJsonObject minimalPlan()
{
    return {
        {QStringLiteral("id"), 1},
        {QStringLiteral("name"), QStringLiteral("Basic")},
        {QStringLiteral("code"), QStringLiteral("basic")},
        {QStringLiteral("price"), 100},
    };
}

// Takes the object by value and returns the changed copy, so calls can be nested to alter several
// keys at once.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    // An undefined value takes the key out, while a JSON null is stored as a value. This lets a
    // row tell a missing key from a null one.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Wraps the plans in the "data" envelope that PaymentService::plansFrom reads, as bytes ready to
// be a scripted response body.
QByteArray answerWith(const QJsonArray &plans)
{
    return QJsonDocument(QJsonObject {{QStringLiteral("data"), plans}}).toJson(QJsonDocument::Compact);
}

// Fills the record directly rather than through Plan::fromJson, so the label and price tests don't
// depend on JSON reading.
Plan planWith(const QString &currency, double price, qint64 days = 30, const QString &code = QStringLiteral("x"))
{
    Plan plan;
    plan.name = QStringLiteral("P");
    plan.code = code;
    plan.currency = currency;
    plan.price = price;
    plan.duration_days = days;
    plan.max_devices = 3;
    return plan;
}

// Notes each address and what the screen said while it was being opened;
// answers with the scripted results, then with success.
class ScriptedLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        // The address is noted before a result is chosen, so failed tries are counted as well as
        // successful ones.
        opened << url.toString();
        // Without a view this records false, so the pointer has to be set before the launch for
        // the entry to say anything about the screen.
        openingWhileLaunching << (view && view->opening());
        // Results are used up from the front. Once they run out each further call succeeds, so a
        // superfluous try shows up as an extra entry in opened rather than as a failure.
        return results.isEmpty() ? true : results.takeFirst();
    }
    QStringList opened;
    QList<bool> openingWhileLaunching;
    QList<bool> results;
    // Not owned. The test sets it after building the view, because the launcher has to exist
    // earlier, when the world is given its overrides.
    PurchaseView *view = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test, apart from special ones such as initTestCase, and
// calls a slot ending in _data first to fill the table for its namesake, which then runs once per
// row.
class TestPurchase : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // Runs once before the first test. The process then stays up for the remaining tests, which
    // take their base URL from m_backend.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(); }

    // Rows that must not read still need a cell for each column, so they carry an empty currency
    // and zeros. planReading returns before fetching those.
    void planReading_data()
    {
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<qint64>("days");
        QTest::addColumn<qint64>("devices");

        // Passed to with(), the first removes the key and the second stores a JSON null. Optional
        // fields accept both, while a required one fails on either.
        const QJsonValue absent(QJsonValue::Undefined);
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("every field") << fullPlan() << true << "USD" << qint64(90) << qint64(5);
        QTest::newRow("defaults for the absent") << minimalPlan() << true << "KES" << qint64(30) << qint64(3);
        QTest::newRow("defaults for nulls")
            << with(with(with(fullPlan(), QStringLiteral("currency"), null), QStringLiteral("duration_days"), null),
                   QStringLiteral("max_devices"), null)
            << true << "KES" << qint64(30) << qint64(3);
        // Shows that null is accepted for these two optional fields; the values they end up with
        // aren't compared.
        QTest::newRow("null description and features")
            << with(with(fullPlan(), QStringLiteral("description"), null), QStringLiteral("features"), null) << true
            << "USD" << qint64(90) << qint64(5);
        QTest::newRow("empty features") << with(fullPlan(), QStringLiteral("features"), QJsonArray()) << true << "USD"
                                        << qint64(90) << qint64(5);
        QTest::newRow("no id") << with(fullPlan(), QStringLiteral("id"), absent) << false << "" << qint64(0)
                               << qint64(0);
        // 2.5 is a valid JSON number but not a whole one. It has to be refused rather than cut
        // down to 2.
        QTest::newRow("fractional id") << with(fullPlan(), QStringLiteral("id"), 2.5) << false << "" << qint64(0)
                                       << qint64(0);
        QTest::newRow("no name") << with(fullPlan(), QStringLiteral("name"), absent) << false << "" << qint64(0)
                                 << qint64(0);
        QTest::newRow("null code") << with(fullPlan(), QStringLiteral("code"), null) << false << "" << qint64(0)
                                   << qint64(0);
        QTest::newRow("price as text") << with(fullPlan(), QStringLiteral("price"), QStringLiteral("499")) << false
                                       << "" << qint64(0) << qint64(0);
        QTest::newRow("no price") << with(fullPlan(), QStringLiteral("price"), absent) << false << "" << qint64(0)
                                  << qint64(0);
        // A default stands in for an absent or null field, not for one of the wrong type, so a
        // numeric currency fails instead of becoming KES.
        QTest::newRow("currency as a number")
            << with(fullPlan(), QStringLiteral("currency"), 404) << false << "" << qint64(0) << qint64(0);
        QTest::newRow("fractional duration")
            << with(fullPlan(), QStringLiteral("duration_days"), 14.5) << false << "" << qint64(0) << qint64(0);
        QTest::newRow("devices as text") << with(fullPlan(), QStringLiteral("max_devices"), QStringLiteral("3"))
                                         << false << "" << qint64(0) << qint64(0);
        QTest::newRow("description as a number")
            << with(fullPlan(), QStringLiteral("description"), 7) << false << "" << qint64(0) << qint64(0);
        // The array itself is well formed and its first entry is fine, so this row passes only if
        // the entries are checked one by one.
        QTest::newRow("a number among the features")
            << with(fullPlan(), QStringLiteral("features"), QJsonArray {QStringLiteral("No ads"), 5}) << false << ""
            << qint64(0) << qint64(0);
        QTest::newRow("features as text") << with(fullPlan(), QStringLiteral("features"), QStringLiteral("No ads"))
                                          << false << "" << qint64(0) << qint64(0);
        QTest::newRow("is_active as text") << with(fullPlan(), QStringLiteral("is_active"), QStringLiteral("yes"))
                                           << false << "" << qint64(0) << qint64(0);
    }

    void planReading()
    {
        QFETCH(QJsonObject, json);
        QFETCH(bool, reads);
        if (!reads) {
            // The exception type is part of the check: an error of another type escaping from
            // fromJson fails the row too.
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, Plan::fromJson(json));
            // One such plan fails the whole list, wherever it stands.
            const QJsonObject answer {{QStringLiteral("data"), QJsonArray {minimalPlan(), json, fullPlan()}}};
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, PaymentService::plansFrom(answer));
            return;
        }
        QFETCH(QString, currency);
        QFETCH(qint64, days);
        QFETCH(qint64, devices);
        const Plan plan = Plan::fromJson(json);
        // Name and code are compared with the input itself, so they need no column of their own.
        QCOMPARE(plan.name, json.value(QStringLiteral("name")).toString());
        QCOMPARE(plan.code, json.value(QStringLiteral("code")).toString());
        QCOMPARE(plan.currency, currency);
        QCOMPARE(plan.duration_days, days);
        QCOMPARE(plan.max_devices, devices);
    }

    void planListShapes_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        // The number of plans expected, or -1 where reading has to throw.
        QTest::addColumn<int>("plans");
        // The plan with id 2 and the higher price comes first, so sorting by ascending id or price
        // would break the order checked in planListShapes.
        QTest::newRow("in the order received")
            << QJsonObject {{QStringLiteral("data"), QJsonArray {fullPlan(), minimalPlan()}}} << 2;
        // An empty list is a valid answer with zero plans, unlike a missing "data" key, which is
        // an error.
        QTest::newRow("an empty list") << QJsonObject {{QStringLiteral("data"), QJsonArray()}} << 0;
        QTest::newRow("data is an object") << QJsonObject {{QStringLiteral("data"), minimalPlan()}} << -1;
        QTest::newRow("no data") << QJsonObject {{QStringLiteral("plans"), QJsonArray {minimalPlan()}}} << -1;
        QTest::newRow("a plan that is text")
            << QJsonObject {{QStringLiteral("data"), QJsonArray {minimalPlan(), QStringLiteral("premium")}}} << -1;
    }

    void planListShapes()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(int, plans);
        if (plans < 0) {
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, PaymentService::plansFrom(answer));
            return;
        }
        const QList<Plan> read = PaymentService::plansFrom(answer);
        QCOMPARE(read.size(), plans);
        // Just the first row has two plans, so these codes belong to its reversed order.
        if (plans == 2) {
            QCOMPARE(read.at(0).code, QStringLiteral("premium_monthly"));
            QCOMPARE(read.at(1).code, QStringLiteral("basic"));
        }
    }

    void formattedPrice_data()
    {
        QTest::addColumn<QString>("currency");
        QTest::addColumn<double>("price");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rounds up") << "KES" << 499.6 << "KES 500";
        QTest::newRow("rounds down") << "KES" << 499.4 << "KES 499";
        // Halves go up, not to the nearest even number. 499.5 alone can't tell the two apart,
        // since both give 500, but it does rule out cutting off the fraction.
        QTest::newRow("a half goes up") << "KES" << 499.5 << "KES 500";
        QTest::newRow("whole") << "USD" << 1999.0 << "USD 1999";
        QTest::newRow("under a half") << "KES" << 0.4 << "KES 0";
        // Rounding -0.4 as a floating-point number gives negative zero, which could be printed as
        // "-0".
        QTest::newRow("a small negative is no minus zero") << "KES" << -0.4 << "KES 0";
        QTest::newRow("no thousands separator") << "KES" << 1234567.0 << "KES 1234567";
        // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so the rounded price
        // needs a wider type. The .49 also checks that it still rounds down.
        QTest::newRow("beyond 32 bits") << "KES" << 5000000000.49 << "KES 5000000000";
    }

    void formattedPrice()
    {
        QFETCH(QString, currency);
        QFETCH(double, price);
        QFETCH(QString, expected);
        QCOMPARE(planWith(currency, price).formattedPrice(), expected);
    }

    // Names are given to exactly 7, 30 and 365 days. Neighbours such as 31 and 366 fall through to
    // the plain count, which has no singular form: one day reads "1 days".
    void durationLabel_data()
    {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("week") << qint64(7) << "Weekly";
        QTest::newRow("month") << qint64(30) << "Monthly";
        QTest::newRow("year") << qint64(365) << "Yearly";
        QTest::newRow("fortnight") << qint64(14) << "14 days";
        QTest::newRow("quarter") << qint64(90) << "90 days";
        QTest::newRow("a day") << qint64(1) << "1 days";
        QTest::newRow("31 days is not a month") << qint64(31) << "31 days";
        QTest::newRow("leap year") << qint64(366) << "366 days";
    }

    void durationLabel()
    {
        QFETCH(qint64, days);
        QFETCH(QString, expected);
        QCOMPARE(planWith(QStringLiteral("KES"), 1, days).durationLabel(), expected);
    }

    // The rule is a case-sensitive search for "monthly" anywhere in the code. That is why
    // "bimonthly_lite" matches, while "Monthly_Premium" and "premium_month" don't.
    void monthlyHighlight_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("highlighted");
        QTest::newRow("premium_monthly") << "premium_monthly" << true;
        QTest::newRow("monthly alone") << "monthly" << true;
        QTest::newRow("inside a word") << "bimonthly_lite" << true;
        QTest::newRow("capital M") << "Monthly_Premium" << false;
        QTest::newRow("capitals") << "premium_MONTHLY" << false;
        QTest::newRow("yearly") << "premium_yearly" << false;
        QTest::newRow("month without -ly") << "premium_month" << false;
    }

    void monthlyHighlight()
    {
        QFETCH(QString, code);
        QFETCH(bool, highlighted);
        // The duration is 30 days in each row, including those not highlighted, so the result must
        // come from the code and not from the length of the plan.
        QCOMPARE(planWith(QStringLiteral("KES"), 1, 30, code).isHighlighted(), highlighted);
    }

    // Ties the test to the plans the backend process serves: three of them, in the order weekly,
    // monthly, yearly. theScreenShowsThePlans relies on the same data.
    void plansFromTheReferenceBackend()
    {
        ConnectionWorld world(m_backend->baseUrl());
        const QList<Plan> plans = awaitTask(world.container.future(plansProvider));
        QCOMPARE(plans.size(), 3);
        QCOMPARE(plans.at(0).durationLabel(), QStringLiteral("Weekly"));
        QCOMPARE(plans.at(1).code, QStringLiteral("premium_monthly"));
        QVERIFY(plans.at(1).isHighlighted());
        QCOMPARE(plans.at(1).formattedPrice(), QStringLiteral("KES 499"));
        QCOMPARE(plans.at(2).durationLabel(), QStringLiteral("Yearly"));
        QVERIFY(!plans.at(0).isHighlighted() && !plans.at(2).isHighlighted());
    }

    void loadFailuresNameTheirCause_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // A fragment that must appear somewhere in the error text after the fixed prefix, not the
        // whole message.
        QTest::addColumn<QString>("cause");
        QTest::newRow("server error") << 500 << QByteArray("{}") << "status 500";
        QTest::newRow("data is an object") << 200 << QByteArray("{\"data\":{}}") << "expected a list";
        // The expected cause is the name of the offending key, so the message has to say which
        // field was wrong.
        QTest::newRow("a price as text") << 200
                                         << answerWith(
                                                {with(minimalPlan(), QStringLiteral("price"), QStringLiteral("100"))})
                                         << "price";
        QTest::newRow("a list at top level") << 200 << QByteArray("[]") << "a list";
    }

    // The screen's text: "Error loading plans: Exception: Failed to load
    // plans: " and the cause; Retry reads again.
    void loadFailuresNameTheirCause()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, cause);
        ScriptedBackend backend;
        // Scripted before the view is attached, since attaching starts the read and the first
        // request must already meet the failure.
        backend.on("GET /api/plans", status, body);
        ConnectionWorld world(backend.baseUrl());
        PurchaseView view;
        view.attach(world.container);
        // A plain comparison works here because the answer can't arrive until the event loop runs,
        // which happens in the QTRY check that follows.
        QCOMPARE(view.phase(), QStringLiteral("loading"));
        QTRY_COMPARE(view.phase(), QStringLiteral("error"));
        QVERIFY2(view.errorText().startsWith(QStringLiteral("Error loading plans: Exception: Failed to load plans: ")),
            qPrintable(view.errorText()));
        QVERIFY2(view.errorText().contains(cause), qPrintable(view.errorText()));
        QVERIFY(view.plans().isEmpty());

        // Not read again by itself; Retry does.
        const auto asked = backend.requests.size();
        // Runs the event loop for 50 ms, time enough for an unwanted automatic read to reach the
        // backend and raise the count.
        QTest::qWait(50);
        QCOMPARE(backend.requests.size(), asked);
        // The answer has to be replaced before retry(), or the new read would meet the same
        // failure again.
        backend.on("GET /api/plans", 200, answerWith({minimalPlan(), fullPlan()}));
        view.retry();
        QTRY_COMPARE(view.phase(), QStringLiteral("value"));
        // A successful read must also clear the earlier error, not just add the plans.
        QCOMPARE(view.errorText(), QString());
        QCOMPARE(view.plans().size(), 2);
        // The first plan is the minimal one, so these values show the defaults arriving in the
        // view: 30 days gives "Monthly", and the devices are 3.
        const QVariantMap first = view.plans().at(0).toMap();
        QCOMPARE(first.value(QStringLiteral("durationLabel")).toString(), QStringLiteral("Monthly"));
        QCOMPARE(first.value(QStringLiteral("maxDevices")).toInt(), 3);
        QCOMPARE(first.value(QStringLiteral("formattedPrice")).toString(), QStringLiteral("KES 100"));
        QVERIFY(view.plans().at(1).toMap().value(QStringLiteral("highlighted")).toBool());
    }

    void plansAreReadOnceForTheProcess()
    {
        ScriptedBackend backend;
        backend.on("GET /api/plans", 200, answerWith({minimalPlan()}));
        ConnectionWorld world(backend.baseUrl());
        {
            // The inner scope destroys the first view before the second exists, so the plans must
            // be kept by the container and not by a view.
            PurchaseView first;
            first.attach(world.container);
            QTRY_COMPARE(first.phase(), QStringLiteral("value"));
        }
        PurchaseView second;
        second.attach(world.container);
        // Compared without waiting: the second view has to show the kept value at once, with no
        // loading phase in between.
        QCOMPARE(second.phase(), QStringLiteral("value"));
        // Counts by path, so requests to other addresses don't disturb the result.
        int reads = 0;
        for (const auto &seen : backend.requests)
            reads += seen.path == QLatin1String("/api/plans");
        QCOMPARE(reads, 1);
    }

    void openingThePricingPage_data()
    {
        // These feed ScriptedLauncher::results. With {false, false} a third try would succeed and
        // be recorded, so expecting exactly two tries proves that the view gives up after the
        // second.
        QTest::addColumn<QList<bool>>("results");
        QTest::addColumn<int>("tries");
        QTest::addColumn<bool>("message");
        QTest::newRow("opens at once") << QList<bool> {true} << 1 << false;
        QTest::newRow("opens on the second try") << QList<bool> {false, true} << 2 << false;
        QTest::newRow("never opens") << QList<bool> {false, false} << 2 << true;
    }

    void openingThePricingPage()
    {
        QFETCH(QList<bool>, results);
        QFETCH(int, tries);
        QFETCH(bool, message);
        auto launcher = std::make_shared<ScriptedLauncher>();
        launcher->results = results;
        // The override puts the scripted launcher in place of the real one, so no browser is
        // opened.
        ConnectionWorld world(m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(launcher)});
        PurchaseView view;
        launcher->view = &view;
        view.attach(world.container);

        // The page lives on the deployment's web address.
        AppConfig::setApiBaseUrl(QStringLiteral("https://vpn.example.test/api"));
        view.openWebPurchase();
        // The setting is static and outlives this test. It is cleared before the checks because a
        // failing QCOMPARE returns at once and would leave it set for later tests.
        AppConfig::setApiBaseUrl(QString());
        // Checked without waiting, so the view must have made its second try by the time
        // openWebPurchase returns.
        QCOMPARE(launcher->opened.size(), tries);
        for (const QString &address : launcher->opened)
            QCOMPARE(address, QStringLiteral("https://vpn.example.test/pricing"));
        // The button is disabled while the page opens, enabled after.
        QCOMPARE(launcher->openingWhileLaunching, QList<bool>(tries, true));
        QVERIFY(!view.opening());
        // A failed first try followed by a success must stay silent; the error message is due only
        // when both tries fail.
        const TransientMessage shown = world.read(transientMessageProvider);
        if (message) {
            QCOMPARE(shown.text, QStringLiteral("Could not open purchase page"));
            QVERIFY(shown.isError);
        } else {
            QCOMPARE(shown.text, QString());
        }
    }

    // Activation replaces the top entry instead of being pushed over it, so going back from it
    // leads to home and not to the purchase screen. With a single entry the stack stays one deep.
    void theActivationScreenTakesThePurchaseScreensPlace_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("pushed over home") << QStringList {"/", "/purchase"} << QStringList {"/", "/activation"};
        QTest::newRow("alone") << QStringList {"/purchase"} << QStringList {"/activation"};
    }

    void theActivationScreenTakesThePurchaseScreensPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        ConnectionWorld world(m_backend->baseUrl());
        const auto router = world.read(routerProvider);
        // go() lays down the first path and push() stacks the rest. For the row with one path,
        // mid(1) is empty and nothing is pushed.
        router->go(before.constFirst());
        for (const QString &path : before.mid(1))
            router->push(path);
        PurchaseView view;
        view.attach(world.container);
        view.openActivation();
        QStringList paths;
        for (const RouteLocation &location : router->stack())
            paths << location.path;
        QCOMPARE(paths, after);
    }

    void theScreenShowsThePlans()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/purchase/PurchaseScreen.qml")));
        // Loading takes a round trip to the backend, so this waits for the content; the checks
        // after it can then read the screen directly.
        QTRY_VERIFY(window.visible(QStringLiteral("purchaseContent")));
        QCOMPARE(window.text(QStringLiteral("purchaseTitle")), QStringLiteral("Get Premium"));
        // Item names are made of "planCard_", the plan's code and the part, so a changed code in
        // the backend's data breaks these lookups.
        QCOMPARE(
            window.text(QStringLiteral("planCard_premium_monthlyDuration")), QStringLiteral("Monthly - 3 devices"));
        QCOMPARE(window.text(QStringLiteral("planCard_premium_monthlyPrice")), QStringLiteral("KES 499"));
        // The badge follows the highlight rule, so of the three plans just the one with "monthly"
        // in its code shows it.
        QVERIFY(window.visible(QStringLiteral("planCard_premium_monthlyBadge")));
        QVERIFY(!window.visible(QStringLiteral("planCard_premium_weeklyBadge")));
        QVERIFY(!window.visible(QStringLiteral("planCard_premium_yearlyBadge")));
        QCOMPARE(window.text(QStringLiteral("planCard_premium_yearlyDuration")), QStringLiteral("Yearly - 5 devices"));
        QVERIFY(!window.visible(QStringLiteral("purchaseLoading")));
        QVERIFY(!window.visible(QStringLiteral("purchaseError")));
        int checked = 0;
        // An empty list alone could also mean that nothing was looked at, which is why the number
        // of items checked is compared as well.
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // Back, "Purchase on Website" and "Already have an activation token?".
        QCOMPARE(checked, 3);
    }

    void theScreensErrorStateRetries()
    {
        ScriptedBackend backend;
        backend.on("GET /api/plans", 503, QByteArray("{\"message\":\"down\"}"));
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/purchase/PurchaseScreen.qml")));
        QTRY_VERIFY(window.visible(QStringLiteral("purchaseError")));
        QVERIFY(window.text(QStringLiteral("purchaseErrorText")).startsWith(QStringLiteral("Error loading plans: ")));
        // Replaced before the click, so the read started by the retry button gets the plan.
        backend.on("GET /api/plans", 200, answerWith({fullPlan()}));
        QVERIFY(window.click(QStringLiteral("purchaseRetryButton")));
        QTRY_VERIFY(window.visible(QStringLiteral("planCard_premium_monthly")));
        // Both texts come from fullPlan(): 499.6 rounds to 500, and 90 days has no name of its
        // own, so the count is shown.
        QCOMPARE(window.text(QStringLiteral("planCard_premium_monthlyPrice")), QStringLiteral("USD 500"));
        QCOMPARE(
            window.text(QStringLiteral("planCard_premium_monthlyDuration")), QStringLiteral("90 days - 5 devices"));
    }
};

QTEST_MAIN(TestPurchase)
#include "tst_purchase.moc"
