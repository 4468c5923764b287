/*
 * Loads the router's view in a window and checks where a start leads: to the slides, the welcome
 * screen, home or the not-found page. Each test builds one Screens, which ties a temporary
 * preference file, a sign-in state held behind a gate and a provider container to the window.
 * Preferences or a route set before start() are what the screens find when they load. The sign-in
 * state stays pending until gate.open() is called, so a test that never calls it shows what works
 * without that answer.
 */
#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "support/screen_window.h"

#include <QAccessible>
#include <QCoro/QCoroSignal>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;
using vesk::test::ScreenWindow;

namespace {

// Holds the restored sign-in state back until the test opens it.
class Gate : public QObject
{
    Q_OBJECT
public:
    // Wakes a build() that is already waiting. A signal is not remembered, so a build() that
    // begins to wait after this call needs another one.
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

class GatedAuthState : public AuthStateNotifier
{
public:
    explicit GatedAuthState(Gate *gate) : m_gate(gate) { }
    QCoro::Task<AuthState> build(Ref) override
    {
        // Suspends here, which keeps the provider unresolved. The gate is borrowed, so it has to
        // outlive the container that runs this.
        co_await qCoro(m_gate, &Gate::opened);
        co_return AuthState::signedOut();
    }

private:
    Gate *m_gate;
};

// The router's screens in a window of the client's size, on a preference
// file of the test's own.
struct Screens
{
    // The provider override captures this, so a Screens must stay where it was built and not be
    // copied or moved.
    Screens()
        : prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          container({preferenceStoreProvider.overrideWithValue(prefs),
              authStateProvider.overrideWith([this] { return std::make_unique<GatedAuthState>(&gate); })}),
          screens(container),
          view(screens.view)
    {
    }

    bool start() { return screens.load(QStringLiteral("core/qml/RouterView.qml")); }
    QString route() { return container.read(routerProvider)->current().path; }
    QQuickItem *item(const QString &name) { return screens.item(name); }
    bool settled() { return screens.settled(); }
    // If the window does not settle, nothing is pressed and the false reaches the caller's
    // QVERIFY.
    bool click(const QString &name) { return settled() && screens.click(name); }
    // A key that was never written counts as not seen.
    bool seen() { return prefs->getBool(QStringLiteral("seen_onboarding")).value_or(false); }

    // Members are built in this order and destroyed in reverse: the preference path needs dir, the
    // container needs prefs, and the window needs the container. At the end the window goes first
    // and the directory last.
    QTemporaryDir dir;
    std::shared_ptr<PreferenceStore> prefs;
    Gate gate;
    ProviderContainer container;
    ScreenWindow screens;
    QQuickView &view;
};

} // namespace

// Where a start goes from the splash screen, and how the slides end.
class TestOnboarding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void firstStartShowsTheSlidesAtOnce()
    {
        Screens screens;
        QVERIFY(screens.start());
        // The slides do not wait for the sign-in state.
        QTRY_COMPARE(screens.route(), QStringLiteral("/onboarding"));
        QTRY_VERIFY(screens.item(QStringLiteral("onboardingNextButton")));
        QCOMPARE(
            screens.item(QStringLiteral("onboardingNextButton"))->property("text").toString(), QStringLiteral("Next"));
    }

    void finishingStoresSeenAndGoesToWelcome_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::newRow("Skip on the first slide") << QStringList {"onboardingSkipButton"};
        // All three presses name the same button: two turn the page, and the third, on the last
        // slide, finishes.
        QTest::newRow("Next, Next, Get started")
            << QStringList {"onboardingNextButton", "onboardingNextButton", "onboardingNextButton"};
    }

    void finishingStoresSeenAndGoesToWelcome()
    {
        QFETCH(QStringList, clicks);
        Screens screens;
        QVERIFY(screens.start());
        QTRY_VERIFY(screens.item(QStringLiteral("onboardingNextButton")));
        // i is also the number of page turns so far: before the third press i is 2 and pageIndex
        // must have reached 2. The flag is checked before each press, so turning a page must not
        // store it.
        for (int i = 0; i < clicks.size(); ++i) {
            QVERIFY(!screens.seen());
            if (i > 0) // the page turn settles before the next press
                QTRY_COMPARE(screens.item(QStringLiteral("onboardingScreen"))->property("pageIndex").toInt(), i);
            QVERIFY(screens.click(clicks.at(i)));
        }
        QTRY_COMPARE(screens.route(), QStringLiteral("/welcome"));
        // Checked without waiting: the flag must already be stored once the route has changed.
        QVERIFY(screens.seen());
        QTRY_VERIFY(screens.item(QStringLiteral("welcomeScreen")));
    }

    // Swiped to the last slide, the button says "Get started". The page dots
    // tell a screen reader which slide of how many is shown.
    void theLastSlideSaysGetStarted()
    {
        Screens screens;
        QVERIFY(screens.start());
        QTRY_VERIFY(screens.item(QStringLiteral("onboardingNextButton")));
        QQuickItem *pager = screens.item(QStringLiteral("onboardingPager"));
        QVERIFY(pager);
        QVERIFY(screens.settled());
        QAccessibleInterface *dots = QAccessible::queryAccessibleInterface(screens.item(QStringLiteral("onboardingPageDots")));
        QVERIFY(dots);
        QCOMPARE(dots->text(QAccessible::Name), QStringLiteral("Page 1 of 3"));
        // Swipe twice from right to left.
        for (int page = 1; page <= 2; ++page) {
            // Mouse events take window coordinates, so the pager's middle is mapped to the scene
            // first.
            const int y = int(pager->mapToScene(QPointF(0, pager->height() / 2)).y());
            QTest::mousePress(&screens.view, Qt::LeftButton, {}, QPoint(380, y));
            // Nine moves from 360 down to 40, 10 ms apart, give the pager a drag to follow instead
            // of one jump.
            for (int x = 360; x >= 40; x -= 40)
                QTest::mouseMove(&screens.view, QPoint(x, y), 10);
            QTest::mouseRelease(&screens.view, Qt::LeftButton, {}, QPoint(40, y), 10);
            QTRY_COMPARE(screens.item(QStringLiteral("onboardingScreen"))->property("pageIndex").toInt(), page);
            // pageIndex counts from 0 and the spoken name from 1: after the first swipe they are 1
            // and "Page 2 of 3".
            QCOMPARE(dots->text(QAccessible::Name), QStringLiteral("Page %1 of 3").arg(page + 1));
        }
        QCOMPARE(screens.item(QStringLiteral("onboardingNextButton"))->property("text").toString(),
            QStringLiteral("Get started"));
        // Reaching the last slide is not finishing; the flag waits for the button.
        QVERIFY(!screens.seen());
    }

    void laterStartsWaitForTheSignInStateThenGoHome()
    {
        Screens screens;
        screens.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        QVERIFY(screens.start());
        // A fixed wait, because a retrying compare would pass at once on /splash and miss a start
        // that moves on too early.
        QTest::qWait(100);
        QCOMPARE(screens.route(), QStringLiteral("/splash"));
        QVERIFY(screens.item(QStringLiteral("splashProgress")));
        screens.gate.open();
        // The gate yields a signed-out state, and a start with the slides already seen still goes
        // home, not to /welcome.
        QTRY_COMPARE(screens.route(), QStringLiteral("/"));
    }

    // Back from a pushed screen, the keyboard focus is again on the control
    // that opened it, not on the first field of the screen below.
    void backGivesTheFocusToWhatOpenedTheScreen()
    {
        Screens screens;
        screens.container.read(routerProvider)->go(QStringLiteral("/welcome"));
        QVERIFY(screens.start());
        QTRY_VERIFY(screens.item(QStringLiteral("welcomeTokenButton")));
        QVERIFY(screens.settled());
        // Active focus and key presses need an active window.
        QVERIFY(QTest::qWaitForWindowActive(&screens.view));
        // The pointer is used again after the return, so the welcome screen's button has to stay
        // alive while /token-access is shown.
        QQuickItem *opener = screens.item(QStringLiteral("welcomeTokenButton"));
        // The Tab reason makes the control count as focused from the keyboard, which is what
        // visualFocus reports at the end.
        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&screens.view, Qt::Key_Space);
        QTRY_COMPARE(screens.route(), QStringLiteral("/token-access"));
        QVERIFY(screens.settled());
        QTest::keyClick(&screens.view, Qt::Key_Escape);
        QTRY_COMPARE(screens.route(), QStringLiteral("/welcome"));
        QVERIFY(screens.settled());
        QTRY_VERIFY(opener->hasActiveFocus());
        QVERIFY(opener->property("visualFocus").toBool()); // drawn, as it was before
    }

    void theNotFoundPageGoesHome()
    {
        Screens screens;
        // No screen has this path; it also carries percent-encoded angle brackets.
        screens.container.read(routerProvider)->go(QStringLiteral("/nowhere/%3Cscript%3E"));
        QVERIFY(screens.start());
        QTRY_VERIFY(screens.item(QStringLiteral("pageNotFoundHomeButton")));
        QVERIFY(screens.click(QStringLiteral("pageNotFoundHomeButton")));
        QTRY_COMPARE(screens.route(), QStringLiteral("/"));
        QTRY_VERIFY(screens.item(QStringLiteral("homeScreen")));
    }
};

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
