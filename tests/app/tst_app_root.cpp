#include "core/bridge/app_root_controller.h"
#include "core/bridge/provider_scope.h"
#include "core/desktop/window_manager.h"
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/deep_link_service.h"
#include "support/await_task.h"
#include "support/scripted_backend.h"

#include <QFontMetricsF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using vesk::test::awaitTask;

namespace {

const QByteArray kUserAnswer = QByteArrayLiteral("{\"data\":{\"id\":5,\"email\":\"a@b.co\",\"name\":\"A\","
                                                 "\"plan\":\"premium\",\"max_devices\":3,\"plan_expires_at\":null,"
                                                 "\"is_plan_expired\":false,\"status\":\"active\"}}");
const QByteArray kActivateAnswer = QByteArrayLiteral("{\"success\":true,\"api_token\":\"api-2\",\"user\":{\"id\":9,"
                                                     "\"plan\":\"premium\",\"max_devices\":5,"
                                                     "\"plan_expires_at\":\"2099-01-01T00:00:00Z\"}}");

class ScriptedListener : public DeepLinkListener
{
public:
    explicit ScriptedListener(std::optional<QString> initial = std::nullopt) : m_initial(std::move(initial)) { }
    QCoro::Task<std::optional<QString>> initialLink() override { co_return m_initial; }
    void push(const QString &link) { publishLink(link); }

private:
    std::optional<QString> m_initial;
};

QString linkFor(const QString &token)
{
    return QStringLiteral("veskvpn://activate?token=") + token;
}

// A container on a scripted backend, with the user signed in or not, and a
// deep-link listener the test feeds.
struct World
{
    explicit World(bool signedIn, std::optional<QString> initialLink = std::nullopt)
        : store(SecureStore::memoryOnly()),
          prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          api(std::make_shared<ApiClient>(ApiClientOptions {backend.baseUrl(), std::chrono::milliseconds(3000), {},
                                              std::chrono::milliseconds(3000)},
              store)),
          links(std::make_shared<ScriptedListener>(std::move(initialLink))),
          container({apiClientProvider.overrideWithValue(api), preferenceStoreProvider.overrideWithValue(prefs),
              deepLinkListenerProvider.overrideWithValue(std::shared_ptr<DeepLinkListener>(links))})
    {
        backend.on("GET /api/user", 200, kUserAnswer);
        if (signedIn)
            awaitTask(api->setToken(QStringLiteral("stored")));
        changes = container.read(deepLinkServiceProvider)->addListener([this] { ++changeCount; });
    }
    AuthState authState() { return awaitTask(container.future(authStateProvider)); }
    int requestsTo(const QString &path) const
    {
        int n = 0;
        for (const auto &seen : backend.requests)
            n += seen.path == path ? 1 : 0;
        return n;
    }

    vesk::test::ScriptedBackend backend;
    QTemporaryDir dir;
    std::shared_ptr<SecureStore> store;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<ScriptedListener> links;
    ProviderContainer container;
    Subscription changes;
    int changeCount = 0;
};

// Calls back the moment a loader has loaded, before the event loop goes on.
class LoadedProbe : public QObject
{
    Q_OBJECT
public:
    LoadedProbe(QObject *loader, std::function<void()> onLoaded) : m_onLoaded(std::move(onLoaded))
    {
        connect(loader, SIGNAL(loaded()), this, SLOT(fire()));
    }

private Q_SLOTS:
    void fire() { m_onLoaded(); }

private:
    std::function<void()> m_onLoaded;
};

// The app root in a window of the client's size, not yet shown.
struct RootView
{
    explicit RootView(ProviderContainer &container)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 760);
        view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/core/qml/VeskVPNApp.qml")));
    }
    QString error() const { return view.errors().isEmpty() ? QString() : view.errors().first().toString(); }
    QObject *find(const QString &name) const { return view.rootObject()->findChild<QObject *>(name); }
    QObject *content() const { return find(QStringLiteral("appContent")); }
    // Every item of that name, the root's own first.
    QList<QQuickItem *> all(const QString &name) const { return view.rootObject()->findChildren<QQuickItem *>(name); }

    QQuickView view;
};

} // namespace

class TestAppRoot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The style the app sets before it loads any QML.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    }

    void aTokenWhileSignedOutDoesNothing()
    {
        World w(false);
        AppRootController root(w.container);
        QSignalSpy dialog(&root, &AppRootController::dialogRequested);
        QVERIFY(!w.authState().is_authenticated);
        w.links->push(linkFor(QStringLiteral("T1")));
        QTest::qWait(100);
        QCOMPARE(root.pendingToken(), QString());
        QCOMPARE(dialog.size(), 0);
    }

    void aTokenWhileSignedInWaitsAndAsksOnce()
    {
        World w(true);
        AppRootController root(w.container);
        QSignalSpy dialog(&root, &AppRootController::dialogRequested);
        w.links->push(linkFor(QStringLiteral("tok-1")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("tok-1"));
        QTRY_COMPARE(dialog.size(), 1);
        QCOMPARE(dialog.at(0).at(0).toString(), QStringLiteral("tok-1"));
        QTest::qWait(50);
        QCOMPARE(dialog.size(), 1);

        // A newer token takes its place and asks again.
        w.links->push(linkFor(QStringLiteral("tok-2")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("tok-2"));
        QTRY_COMPARE(dialog.size(), 2);
        QCOMPARE(dialog.at(1).at(0).toString(), QStringLiteral("tok-2"));
    }

    // The root listens before it starts the service, so the link the process
    // was started with is not lost.
    // A link clicked in the browser while the window sits in the tray: the
    // question comes forward, a signed-out token leaves the window alone.
    void aWaitingTokenBringsTheWindowForward()
    {
        for (const bool signedIn : {false, true}) {
            World w(signedIn);
            QQuickView view;
            auto window = std::make_shared<WindowManager>(&view);
            w.container.set(windowManagerProvider, window);
            AppRootController root(w.container);
            QVERIFY(!view.isVisible());
            w.links->push(linkFor(QStringLiteral("tok-1")));
            if (signedIn) {
                QTRY_VERIFY(view.isVisible());
            } else {
                w.authState();
                QTest::qWait(100);
                QVERIFY(!view.isVisible());
            }
        }
    }

    void theStartingLinkReachesTheRoot()
    {
        World w(true, linkFor(QStringLiteral("FROM-ARGS")));
        AppRootController root(w.container);
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("FROM-ARGS"));
    }

    void keepCurrentDropsTheTokenAndLeavesTheAccount()
    {
        World w(true);
        AppRootController root(w.container);
        w.links->push(linkFor(QStringLiteral("tok-1")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("tok-1"));
        const int changesBefore = w.changeCount;
        const AuthState before = w.authState();

        root.keepCurrent();
        QCOMPARE(root.pendingToken(), QString());
        QCOMPARE(w.changeCount, changesBefore + 1);
        QCOMPARE(w.authState(), before);
        QCOMPARE(w.requestsTo(QStringLiteral("/api/activate")), 0);
    }

    void switchingSignsInWithTheNewTokenAndGoesHome()
    {
        World w(true);
        w.backend.on("POST /api/activate", 200, kActivateAnswer);
        w.backend.on("GET /api/servers/recommended", 200, QByteArrayLiteral("{\"data\":null}"));
        AppRootController root(w.container);
        w.container.read(routerProvider)->go(QStringLiteral("/settings"));
        QVERIFY(w.authState().is_authenticated);
        awaitTask(w.container.future(recommendedServerProvider));
        const int recommendedFetches = w.requestsTo(QStringLiteral("/api/servers/recommended"));

        w.links->push(linkFor(QStringLiteral("new-token")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("new-token"));
        const int changesBefore = w.changeCount;
        root.switchToNewToken(QStringLiteral("new-token"));
        QTRY_COMPARE(w.container.read(routerProvider)->current().path, QStringLiteral("/"));
        QCOMPARE(root.pendingToken(), QString());
        QCOMPARE(w.changeCount, changesBefore + 1);
        QCOMPARE(w.authState().user_id, std::optional<qint64>(9));
        const auto activations = w.requestsTo(QStringLiteral("/api/activate"));
        QCOMPARE(activations, 1);
        // The recommendation is fetched again for the new account (the
        // server list follows the auth state on its own as well).
        awaitTask(w.container.future(recommendedServerProvider));
        QCOMPARE(w.requestsTo(QStringLiteral("/api/servers/recommended")), recommendedFetches + 1);
        QCOMPARE(w.container.read(transientMessageProvider).id, quint64(0));
    }

    void aFailedSwitchSaysWhyAndKeepsTheSignIn()
    {
        World w(true);
        w.backend.on("POST /api/activate", 401, QByteArray());
        AppRootController root(w.container);
        w.container.read(routerProvider)->go(QStringLiteral("/settings"));
        w.links->push(linkFor(QStringLiteral("bad-token")));
        QTRY_COMPARE(root.pendingToken(), QStringLiteral("bad-token"));
        const int changesBefore = w.changeCount;

        root.switchToNewToken(QStringLiteral("bad-token"));
        QTRY_VERIFY(w.container.read(transientMessageProvider).id != 0);
        const TransientMessage message = w.container.read(transientMessageProvider);
        QCOMPARE(message.text, QStringLiteral("Failed to switch token: Invalid or expired token"));
        QVERIFY(message.isError);
        QCOMPARE(root.pendingToken(), QString());
        QCOMPARE(w.container.read(routerProvider)->current().path, QStringLiteral("/settings")); // stays
        QCOMPARE(w.changeCount, changesBefore);
        const auto state = w.container.read(authStateProvider);
        QVERIFY(state.value() && state.value()->is_authenticated);
        QCOMPARE(state.value()->user_id, std::optional<qint64>(5));
    }

    // "Switch Token" counts only for the token the dialog showed: none
    // waiting, or a newer link that replaced it just before the click, and
    // nothing is activated; the newer token keeps waiting for its own answer.
    void aSwitchCountsOnlyForTheTokenShown_data()
    {
        QTest::addColumn<QStringList>("arrived");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none waiting") << QStringList() << QStringLiteral("tok-1");
        QTest::newRow("replaced before the click") << QStringList {QStringLiteral("tok-1"), QStringLiteral("tok-2")}
                                                   << QStringLiteral("tok-1");
        QTest::newRow("empty") << QStringList {QStringLiteral("tok-1")} << QString();
    }

    void aSwitchCountsOnlyForTheTokenShown()
    {
        QFETCH(QStringList, arrived);
        QFETCH(QString, shown);
        World w(true);
        w.backend.on("POST /api/activate", 200, kActivateAnswer);
        AppRootController root(w.container);
        for (const QString &token : arrived) {
            w.links->push(linkFor(token));
            QTRY_COMPARE(root.pendingToken(), token);
        }
        root.switchToNewToken(shown);
        QTest::qWait(100);
        QCOMPARE(w.requestsTo(QStringLiteral("/api/activate")), 0);
        QCOMPARE(root.pendingToken(), arrived.isEmpty() ? QString() : arrived.last());
    }

    // The dialog as the app root shows it: opened by AppRoot, the token in
    // capitals, and its buttons call back.
    void theDialogFollowsTheRoot()
    {
        World w(true);
        RootView rootView(w.container);
        QVERIFY2(rootView.error().isEmpty(), qPrintable(rootView.error()));
        QQuickView &view = rootView.view;
        view.show();
        const int rootType = qmlTypeId("VeskVPN", 1, 0, "AppRoot");
        auto *root = view.engine()->singletonInstance<AppRootController *>(rootType);
        QVERIFY(root);
        // The dialog is built only when a token asks for a decision.
        const auto findDialog
            = [&view] { return view.rootObject()->findChild<QObject *>(QStringLiteral("tokenSwitchDialog")); };
        QVERIFY(!findDialog());

        w.links->push(linkFor(QStringLiteral("abc-123")));
        QTRY_VERIFY(findDialog());
        QObject *dialog = findDialog();
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Inside the window, across most of it, and centred.
        const qreal width = dialog->property("width").toReal();
        const qreal x = dialog->property("x").toReal();
        QVERIFY2(width > 300 && width < 420, qPrintable(QString::number(width)));
        QVERIFY2(qAbs(x + width / 2 - 210) < 2, qPrintable(QString::number(x)));
        QCOMPARE(dialog->property("closePolicy").toInt(), 0); // never closed from outside
        QCOMPARE(dialog->property("modal").toBool(), true);
        const auto textOf = [dialog](const char *name) {
            auto *item = dialog->findChild<QObject *>(QString::fromLatin1(name));
            return item ? item->property("text").toString() : QStringLiteral("(missing)");
        };
        QCOMPARE(textOf("tokenSwitchTitle"), QStringLiteral("New Token Detected"));
        QCOMPARE(textOf("tokenSwitchBody"),
            QStringLiteral("You are already signed in. Would you like to switch to a different token?"));
        QCOMPARE(textOf("tokenSwitchToken"), QStringLiteral("ABC-123"));
        QCOMPARE(textOf("keepCurrentButton"), QStringLiteral("Keep Current"));
        QCOMPARE(textOf("switchTokenButton"), QStringLiteral("Switch Token"));

        auto *keep = dialog->findChild<QObject *>(QStringLiteral("keepCurrentButton"));
        QVERIFY(QMetaObject::invokeMethod(keep, "clicked"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(root->pendingToken(), QString());
    }

    // A token comes from a link any web page can make: it is shown as the
    // characters it is, so markup in it can neither hide a part of the token
    // nor add text, lines or pictures of its own.
    void theDialogShowsTheTokenAsItsCharacters_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("bold hides its tags") << QStringLiteral("<b>x</b>real");
        QTest::newRow("a break adds a line") << QStringLiteral("a<br>b");
        QTest::newRow("an entity reads as another character") << QStringLiteral("&lt;<i>y</i>");
        QTest::newRow("a picture") << QStringLiteral("<img src=missing.png>t");
        QTest::newRow("tiny text") << QStringLiteral("<font size=1>hidden</font>shown");
    }

    void theDialogShowsTheTokenAsItsCharacters()
    {
        QFETCH(QString, token);
        World w(true);
        RootView rootView(w.container);
        QVERIFY2(rootView.error().isEmpty(), qPrintable(rootView.error()));
        rootView.view.show();
        w.links->push(linkFor(QString::fromLatin1(QUrl::toPercentEncoding(token))));
        QTRY_VERIFY(rootView.find(QStringLiteral("tokenSwitchDialog")));
        QObject *dialog = rootView.find(QStringLiteral("tokenSwitchDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("token").toString(), token);

        auto *label = dialog->findChild<QQuickItem *>(QStringLiteral("tokenSwitchToken"));
        QVERIFY(label);
        const QString shown = token.toUpper();
        QCOMPARE(label->property("text").toString(), shown);
        QCOMPARE(label->property("lineCount").toInt(), 1);
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        const qreal expected = metrics.horizontalAdvance(shown);
        const qreal drawn = label->property("contentWidth").toReal();
        QVERIFY2(qAbs(drawn - expected) < 2,
            qPrintable(QStringLiteral("drawn %1 wide, the characters take %2").arg(drawn).arg(expected)));
    }

    // The first frame shows the brand in plain Qt Quick; the screens load
    // after it and open on the splash screen, whose brand stands exactly
    // where the root's stood, so the hand-over is not seen.
    void theFirstFrameIsTheBrandAndTheScreensFollow()
    {
        World w(false);
        w.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        RootView root(w.container);
        QVERIFY2(root.error().isEmpty(), qPrintable(root.error()));
        QObject *content = root.content();
        QVERIFY(content);
        QCOMPARE(content->property("active").toBool(), false);
        QCOMPARE(root.all(QStringLiteral("splashTile")).size(), 1);

        struct Handover
        {
            bool seen = false;
            QPointF rootTile, screenTile;
            bool rootBrandShown = true;
        } handover;
        const LoadedProbe probe(content, [&root, &handover] {
            const QList<QQuickItem *> tiles = root.all(QStringLiteral("splashTile"));
            if (tiles.size() != 2)
                return;
            handover.seen = true;
            handover.rootTile = tiles.at(0)->mapToScene(QPointF(0, 0));
            handover.screenTile = tiles.at(1)->mapToScene(QPointF(0, 0));
            handover.rootBrandShown = tiles.at(0)->isVisible();
        });

        root.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root.view));
        QTRY_VERIFY(handover.seen);
        QCOMPARE(handover.screenTile, handover.rootTile);
        QVERIFY(handover.rootTile.y() > 0);
        QCOMPARE(handover.rootBrandShown, false);
        QVERIFY(root.find(QStringLiteral("routerView")));
    }

    // A window started hidden in the tray draws no frame: the screens load
    // and the splash screen decides all the same, after a short wait.
    void aWindowThatNeverDrawsStillGetsItsScreens()
    {
        World w(false);
        w.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        RootView root(w.container);
        QVERIFY2(root.error().isEmpty(), qPrintable(root.error()));
        QTRY_VERIFY_WITH_TIMEOUT(root.content()->property("active").toBool(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.container.read(routerProvider)->current().path, QStringLiteral("/"), 5000);
        QVERIFY(!root.view.isVisible());
    }

    // A token that came while the screens were not loaded yet waits in
    // AppRoot, which the root makes at once; the dialog opens on loading.
    void aTokenFromBeforeTheScreensOpensTheDialog()
    {
        World w(true);
        RootView root(w.container);
        QVERIFY2(root.error().isEmpty(), qPrintable(root.error()));
        // The link stream keeps nothing: only a listener made with the root
        // hears this one.
        w.links->push(linkFor(QStringLiteral("early-1")));
        QTest::qWait(200);
        QCOMPARE(root.content()->property("active").toBool(), false);

        root.view.show();
        QTRY_VERIFY(root.find(QStringLiteral("tokenSwitchDialog")));
        QObject *dialog = root.find(QStringLiteral("tokenSwitchDialog"));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("token").toString(), QStringLiteral("early-1"));
    }

    // A message told before the screens loaded (no keyring, say) is shown
    // once they are.
    void aMessageFromBeforeTheScreensIsShown()
    {
        World w(false);
        RootView root(w.container);
        QVERIFY2(root.error().isEmpty(), qPrintable(root.error()));
        showTransientMessage(w.container, QStringLiteral("Told before the screens"));
        QCOMPARE(root.content()->property("active").toBool(), false);

        root.view.show();
        QTRY_VERIFY(root.find(QStringLiteral("snackbar")));
        QTRY_VERIFY(root.find(QStringLiteral("snackbar"))->property("visible").toBool());
        QCOMPARE(root.find(QStringLiteral("snackbarText"))->property("text").toString(),
            QStringLiteral("Told before the screens"));
    }
};

QTEST_MAIN(TestAppRoot)
#include "tst_app_root.moc"
