#include "core/bridge/async_state.h"
#include "core/bridge/cell_value.h"
#include "core/bridge/provider_scope.h"
#include "core/bridge/qml_action.h"
#include "core/models/server.h"
#include "core/models/state_enums.h"
#include "core/providers/provider.h"

#include <QCoro/QCoroTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>

using namespace vesk;

namespace {

// The provider objects are shared constants; the values live in a ProviderContainer. Each test
// makes its own container, so what one test sets doesn't reach the next.
const StateProvider<int> countProvider {QStringLiteral("countProvider"), [](Ref) { return 1; }};
const StateProvider<VpnConnectionState> stateProvider {
    QStringLiteral("stateProvider"), [](Ref) { return VpnConnectionState::disconnected; }};
// The country code is there for the flag, which the test compares with CountryLookup's answer. No
// public_ip is set, and the QML snippet expects to read that as null.
const StateProvider<Server> serverProvider {QStringLiteral("serverProvider"), [](Ref) {
                                                Server server;
                                                server.id = 7;
                                                server.city = QStringLiteral("Nairobi");
                                                server.country_code = QStringLiteral("KE");
                                                return server;
                                            }};

// Settles after a short wait: with a value, or with the failure asked for.
struct Outcome
{
    bool fail = false;
    int value = 0;
};
const StateProvider<Outcome> outcomeProvider {QStringLiteral("outcomeProvider"), [](Ref) { return Outcome {}; }};
const FutureProvider<int> slowProvider {QStringLiteral("slowProvider"), [](Ref ref) -> QCoro::Task<int> {
                                            // Copied before the wait, so a run keeps the outcome
                                            // it started with. A change to outcomeProvider is
                                            // picked up by the next run, which the test starts
                                            // with invalidate().
                                            const Outcome outcome = ref.read(outcomeProvider);
                                            // A local of the coroutine, so it stays alive while
                                            // the coroutine is suspended. The 20 ms keep the
                                            // loading phase open long enough to be checked.
                                            QTimer timer;
                                            timer.start(20);
                                            co_await timer;
                                            if (outcome.fail)
                                                throw std::runtime_error("No connection to the server.");
                                            co_return outcome.value;
                                        }};

// The flag is passed by value and so is kept with the suspended coroutine. As the throw comes
// after the wait, the failure arrives through the task and not from the call itself.
QCoro::Task<int> settleLater(bool fail)
{
    QTimer timer;
    timer.start(10);
    co_await timer;
    if (fail)
        throw std::runtime_error("Invalid token format");
    co_return 42;
}

// A view type written the way screens' view types are.
class View : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(vesk::Server server READ server NOTIFY serverChanged)
    Q_PROPERTY(vesk::AsyncState slow READ slow NOTIFY slowChanged)
public:
    // The container is held by reference and has to outlive the view. The tests declare it first,
    // so it is destroyed last.
    explicit View(ProviderContainer &container) : m_container(container) { }

    int count() const { return m_count; }
    QString state() const { return m_state; }
    Server server() const { return m_server; }
    AsyncState slow() const { return m_slow; }

    // Gives QML something to call then() on. A failed task still reaches the then() callback, as a
    // result with ok false and the error text.
    Q_INVOKABLE QCoro::QmlTask act(bool fail) { return qmlAction(settleLater(fail)); }

Q_SIGNALS:
    void countChanged();
    void stateChanged();
    void serverChanged();
    void slowChanged();

private:
    // Must stay above the cells: members are initialised in the order of declaration, and each
    // cell's initialiser uses this reference.
    ProviderContainer &m_container;
    CellValue<int> m_count {m_container, countProvider, this, &View::countChanged};
    // The converter turns the enumerator into its name, which lets QML compare the state with a
    // string such as 'connected'.
    CellValue<QString> m_state {m_container, stateProvider, this, &View::stateChanged, enumKey<VpnConnectionState>};
    CellValue<Server> m_server {m_container, serverProvider, this, &View::serverChanged};
    // Here the converter folds the phases of the future into one AsyncState, from which QML reads
    // loading, hasValue, value and error.
    CellValue<AsyncState> m_slow {m_container, slowProvider, this, &View::slowChanged, asyncState()};
};

} // namespace

// Cells, records, asynchronous cells and awaitable actions as QML sees them.
class TestQmlBridge : public QObject
{
    Q_OBJECT

    std::unique_ptr<QObject> load(QQmlEngine &engine, const QByteArray &qml)
    {
        // The component may go when this function returns; the object it created lives on and
        // belongs to the caller. If the QML doesn't compile, create() gives null, the reason is
        // logged and the caller's QVERIFY stops the test.
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bridge-test.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning().noquote() << component.errorString();
        return object;
    }

private Q_SLOTS:
    void aCellChangeReachesABinding()
    {
        ProviderContainer container;
        QQmlEngine engine;
        View view(container);
        // Has to be set before load(), because the bindings are first evaluated while the object
        // is being created.
        engine.rootContext()->setContextProperty(QStringLiteral("view"), &view);
        auto object = load(engine,
            "import QtQml\n"
            "QtObject {\n"
            "  property int doubled: view.count * 2\n"
            "  property bool connected: view.state === 'connected'\n"
            "  property string city: view.server.city\n"
            "  property string flag: view.server.flag\n"
            "  property bool noIp: view.server.public_ip === null\n"
            "}\n");
        QVERIFY(object);
        QCOMPARE(object->property("doubled").toInt(), 2);
        QCOMPARE(object->property("city").toString(), QStringLiteral("Nairobi"));
        QCOMPARE(object->property("flag").toString(), CountryLookup::flag(QStringLiteral("KE")));
        QVERIFY(object->property("noIp").toBool());

        // Attached after loading, so it counts just the changes made from here on.
        QSignalSpy notified(&view, &View::countChanged);
        container.set(countProvider, 5);
        // Read without running the event loop, so the change must travel from the container
        // through the signal to the binding within set() itself: 5 doubled is 10.
        QCOMPARE(object->property("doubled").toInt(), 10);
        container.set(countProvider, 5); // the same value tells nobody
        QCOMPARE(notified.size(), 1);

        container.set(stateProvider, VpnConnectionState::connected);
        QVERIFY(object->property("connected").toBool());
        // The record is changed as a copy and set as a whole. The binding on view.server.city is
        // evaluated again because serverChanged announces the new record.
        Server moved = container.read(serverProvider);
        moved.city = QStringLiteral("Kampala");
        container.set(serverProvider, moved);
        QCOMPARE(object->property("city").toString(), QStringLiteral("Kampala"));
    }

    void anAsyncCellShowsItsPhases()
    {
        ProviderContainer container;
        // Set before anything can start slowProvider, which picks up its outcome at the start of a
        // run.
        container.set(outcomeProvider, Outcome {false, 3});
        QQmlEngine engine;
        View view(container);
        engine.rootContext()->setContextProperty(QStringLiteral("view"), &view);
        auto object = load(engine,
            "import QtQml\n"
            "QtObject {\n"
            "  property bool loading: view.slow.loading\n"
            "  property bool hasValue: view.slow.hasValue\n"
            "  property var value: view.slow.value\n"
            "  property string error: view.slow.error\n"
            "}\n");
        QVERIFY(object);
        QVERIFY(object->property("loading").toBool());
        QVERIFY(!object->property("hasValue").toBool());
        QTRY_VERIFY(!object->property("loading").toBool());
        QCOMPARE(object->property("value").toInt(), 3);

        // A failed refresh keeps the last value beside the error text.
        container.set(outcomeProvider, Outcome {true, 0});
        container.invalidate(slowProvider);
        // Accepts the error as well as the loading phase, since polling may miss a phase that
        // lasts only about 20 ms.
        QTRY_VERIFY(object->property("loading").toBool() || !object->property("error").toString().isEmpty());
        QTRY_COMPARE(object->property("error").toString(), QStringLiteral("No connection to the server."));
        QVERIFY(object->property("hasValue").toBool());
        // Still the 3 of the first run; the failing outcome carries 0, so the two can't be
        // confused.
        QCOMPARE(object->property("value").toInt(), 3);
    }

    void anAwaitedActionGivesValueOrText_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        // 42 is what settleLater returns. On failure the snippet's "result.value || 0" turns a
        // missing value into 0.
        QTest::addColumn<int>("value");
        QTest::newRow("succeeds") << false << true << QString() << 42;
        QTest::newRow("fails") << true << false << QStringLiteral("Invalid token format") << 0;
    }

    void anAwaitedActionGivesValueOrText()
    {
        QFETCH(bool, fail);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(int, value);
        ProviderContainer container;
        QQmlEngine engine;
        ProviderScope::attach(&engine, &container);
        View view(container);
        engine.rootContext()->setContextProperty(QStringLiteral("view"), &view);
        // Also needed before load(), as Component.onCompleted runs during creation and calls
        // act(failing) straight away.
        engine.rootContext()->setContextProperty(QStringLiteral("failing"), fail);
        auto object = load(engine,
            "import QtQml\n"
            "QtObject {\n"
            "  property bool done: false\n"
            "  property bool ok: false\n"
            "  property string error\n"
            "  property int value\n"
            "  Component.onCompleted: view.act(failing).then(function (result) {\n"
            "      ok = result.ok; error = result.error; value = result.value || 0; done = true })\n"
            "}\n");
        QVERIFY(object);
        // The callback sets done last, so once this wait ends the other three properties hold
        // their final values.
        QTRY_VERIFY(object->property("done").toBool());
        QCOMPARE(object->property("ok").toBool(), ok);
        QCOMPARE(object->property("error").toString(), error);
        QCOMPARE(object->property("value").toInt(), value);
    }

    // QML code compares against these names as plain strings, so renaming an enumerator would
    // silently break such comparisons.
    void enumKeysAreTheirNames()
    {
        QCOMPARE(enumKey(VpnConnectionState::disconnecting), QStringLiteral("disconnecting"));
        QCOMPARE(enumKey(PlanTier::premium), QStringLiteral("premium"));
        QCOMPARE(enumKey(ThemeMode::system), QStringLiteral("system"));
    }
};

QTEST_MAIN(TestQmlBridge)
#include "tst_qml_bridge.moc"
