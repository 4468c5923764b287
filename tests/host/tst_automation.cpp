/*
 * Starts one client against a virtual display and a test backend, sends it text commands over a
 * local socket and compares the answers word for word. Most tests share that client through ask(),
 * and Qt Test runs them in the order of their declaration, so the screen left by one is where the
 * next begins. From socketExistsOnlyWhereAllowed on, the shared client is gone and the tests start
 * clients of their own, because two cannot run at once. Those later tests look at what one start
 * or one exit leaves behind: the socket file, the log, the preferences.
 */
#include "support/backend_process.h"
#include "support/running_client.h"
#include "support/virtual_display.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// The real client under a real X server (Xvfb with Mesa), driven through
// its automation socket as the end-to-end tests and the screenshot script
// drive it.
using vesk::test::AutomationClient;
using vesk::test::RunningClient;

namespace {

// An upper limit in milliseconds, used for a client's start, for its exit and for a refusal to
// show up in its log.
constexpr int kStartMs = 30000;

} // namespace

// A new test that uses ask() belongs above socketExistsOnlyWhereAllowed, which drops the shared
// client for good, and must leave the screen that the test after it expects.
class TestAutomation : public QObject
{
    Q_OBJECT

    std::unique_ptr<vesk::test::VirtualDisplay> m_display;
    // Members are destroyed in reverse order, so the client goes before the backend and the
    // display it was started with, the same order as in cleanupTestCase.
    std::unique_ptr<vesk::test::BackendProcess> m_backend;
    std::unique_ptr<RunningClient> m_client;

    // The dark look, whatever the default: the screenshot test knows its colours.
    RunningClient::Options options() const
    {
        // Reads both the backend and the display, so the two must exist before the first call. It
        // returns a fresh value: tests that need another set-up change fields of their own copy
        // without touching the shared client's.
        return {m_backend->baseUrl(), m_display->display(), true,
            {{QStringLiteral("theme_mode"), QStringLiteral("dark")}}, {}, false};
    }
    // Dereferences m_client with no check, so it may be called only while the shared client
    // exists. Tests that have reset it ask through their local client instead.
    AutomationClient &ask() { return m_client->automation(); }

private Q_SLOTS:
    // A skip or a failure here keeps the tests below from running, so they can take a started
    // client showing the onboarding screen for granted.
    void initTestCase()
    {
        // The display comes first, since without one there is nothing to test and the backend need
        // not be started.
        m_display = std::make_unique<vesk::test::VirtualDisplay>();
        if (!m_display->isRunning())
            QSKIP(qPrintable(QStringLiteral("no X server for real windows: ") + m_display->problem()));
        m_backend = std::make_unique<vesk::test::BackendProcess>();
        m_client = std::make_unique<RunningClient>(options());
        QVERIFY2(m_client->start(kStartMs), qPrintable(m_client->whyNotStarted()));
        // The socket can answer before the first screen is up, so the tests begin only once that
        // screen is visible.
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("visible"), true),
            qPrintable(ask().last()));
    }

    void cleanupTestCase()
    {
        // The client goes first, while its backend and display are still there. Resetting an empty
        // pointer does nothing, so this also holds after a skipped set-up or after a test that
        // already dropped the client.
        m_client.reset();
        m_backend.reset();
        m_display.reset();
    }

    void socketIsTheUsersAlone()
    {
        struct stat info
        {
        };
        // lstat looks at the path itself and does not follow a link, so a link to a socket
        // elsewhere would fail the next check.
        QCOMPARE(::lstat(QFile::encodeName(m_client->socketPath()).constData(), &info), 0);
        QVERIFY(S_ISSOCK(info.st_mode));
        // The mask drops the file type and keeps the permission bits together with set-uid,
        // set-gid and sticky. Exactly 0600 must remain: read and write for the owner, nothing for
        // group or others.
        QCOMPARE(info.st_mode & 07777, mode_t(0600));
    }

    // The rows run in order against the same client, and none of them may change the route stack:
    // the later tests start from the single onboarding screen. The push, go and pop rows are all
    // refused, which is why "only one screen is left" still holds after the push.
    void answersEachCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("answer");
        QTest::newRow("the first start's screen") << "exists onboardingScreen"
                                                  << "ok true";
        QTest::newRow("no such item") << "exists noSuchItem"
                                      << "ok false";
        QTest::newRow("a title strip button is shown") << "visible closeButton"
                                                       << "ok true";
        QTest::newRow("the snackbar waits hidden") << "visible snackbar"
                                                   << "ok false";
        QTest::newRow("a number") << "get routerView depth"
                                  << "ok 1";
        QTest::newRow("a bool") << "get onboardingScreen lastPage"
                                << "ok false";
        // A property's value comes back as JSON after "ok", so texts and colours are in quotes
        // while numbers and bools are bare.
        QTest::newRow("a colour") << "get closeButton hoverColor"
                                  << "ok \"#ffef4444\"";
        QTest::newRow("a text") << "get windowTitle text"
                                << "ok \"Vesk VPN\"";
        QTest::newRow("a button's text") << "text onboardingNextButton"
                                         << "ok \"Next\"";
        QTest::newRow("a label's text") << "text snackbarText"
                                        << "ok \"\"";
        QTest::newRow("a size") << "get closeButton implicitWidth"
                                << "ok 40";
        QTest::newRow("no such property") << "get closeButton colour"
                                          << "error: closeButton has no property colour";
        QTest::newRow("reading a missing item") << "get nothing width"
                                                << "error: no item named nothing";
        QTest::newRow("clicking a hidden item") << "click snackbar"
                                                << "error: snackbar is not visible";
        QTest::newRow("clicking a missing item") << "click nothing"
                                                 << "error: no item named nothing";
        QTest::newRow("typing into a hidden item") << "type snackbarText abc"
                                                   << "error: snackbarText is not visible";
        QTest::newRow("a key with no name") << "key Ctrl+Nothing"
                                            << "error: not one key: Ctrl+Nothing";
        QTest::newRow("a key to the focused item") << "key Tab"
                                                   << "ok";
        // One more than the longest time-out allowed, so this row marks the upper edge of the
        // range.
        QTest::newRow("a wait too long") << "wait onboardingScreen visible true 30001"
                                         << "error: the time-out must be 0 to 30000 ms";
        QTest::newRow("a wait for no JSON value") << "wait onboardingScreen visible yes 100"
                                                  << "error: not a JSON value: yes";
        QTest::newRow("a wait with no time-out") << "wait onboardingScreen visible"
                                                 << "error: usage: wait <name> <property> <json value> <timeout ms>";
        // The awaited value is compared as a number and not as text: 1.0 matches the depth that
        // "get" prints as 1.
        QTest::newRow("a wait that holds at once") << "wait routerView depth 1.0 100"
                                                   << "ok";
        QTest::newRow("a relative screenshot") << "screenshot shot.png"
                                               << "error: not an absolute path: shot.png";
        QTest::newRow("the first route") << "route"
                                         << "ok \"/onboarding\"";
        // [1] is valid JSON but an array. The command is refused as a whole, so /nowhere does not
        // land on the stack.
        QTest::newRow("navigation data that is no object") << "push /nowhere [1]"
                                                           << "error: navigation data is not a JSON object";
        QTest::newRow("a path with no slash") << "go nowhere"
                                              << "error: usage: go|push /path [json object], pop, route, params, stack";
        QTest::newRow("nothing to go back to") << "pop"
                                               << "error: only one screen is left";
        QTest::newRow("an empty line") << ""
                                       << "error: empty command";
        QTest::newRow("an unknown command") << "rm -rf /"
                                            << "error: unknown command";
        // The answers of "state" and "window visible" are bare values without the "ok" in front,
        // and whoever compares them must expect that.
        QTest::newRow("the connection state") << "state"
                                              << "VpnConnectionState.disconnected";
        QTest::newRow("the window") << "window visible"
                                    << "true";
    }

    void answersEachCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, answer);
        QCOMPARE(ask().request(command), answer);
        // Checked after every row, so a command that brings the client down fails under its own
        // name and not in the row after it.
        QCOMPARE(m_client->process().state(), QProcess::Running);
    }

    // The router's stack and the screens on it move together; Escape is
    // the router view's shortcut for back.
    void navigatesByPath()
    {
        // The space inside "a b" shows that the data is the whole rest of the line and is not
        // split at spaces like the words before it.
        QCOMPARE(ask().request(QStringLiteral("push /nowhere {\"email\": \"a b\"}")), QStringLiteral("ok"));
        QCOMPARE(ask().request(QStringLiteral("route")), QStringLiteral("ok \"/nowhere\""));
        QCOMPARE(ask().request(QStringLiteral("stack")), QStringLiteral("ok [\"/onboarding\",\"/nowhere\"]"));
        // The route commands answer for the stack; the screen itself is waited for, as it may
        // follow a moment later.
        QVERIFY2(ask().waitFor(QStringLiteral("pageNotFoundPage"), QStringLiteral("visible"), true),
            qPrintable(ask().last()));
        QCOMPARE(ask().request(QStringLiteral("text pageNotFoundPath")),
            QStringLiteral("ok \"Nothing is shown at /nowhere.\""));
        QCOMPARE(ask().request(QStringLiteral("get routerView depth")), QStringLiteral("ok 2"));

        QCOMPARE(ask().request(QStringLiteral("key Escape")), QStringLiteral("ok"));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("visible"), true),
            qPrintable(ask().last()));
        QCOMPARE(ask().request(QStringLiteral("stack")), QStringLiteral("ok [\"/onboarding\"]"));

        // "go" replaces the stack where "push" adds to it: the depth stays 1, and the pop after it
        // is refused because /onboarding is no longer underneath.
        QCOMPARE(ask().request(QStringLiteral("go /nowhere")), QStringLiteral("ok"));
        QVERIFY2(ask().waitFor(QStringLiteral("routerView"), QStringLiteral("depth"), 1), qPrintable(ask().last()));
        QCOMPARE(ask().request(QStringLiteral("pop")), QStringLiteral("error: only one screen is left"));
        // Puts the onboarding screen back for the tests that follow.
        QCOMPARE(ask().request(QStringLiteral("go /onboarding")), QStringLiteral("ok"));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("visible"), true),
            qPrintable(ask().last()));
    }

    // Bad lines are answered with an error and leave the line after them whole.
    void badLinesLoseNothing()
    {
        // Writes raw bytes to the shared client's socket, since these cases need several lines, or
        // part of one, in a single write. Each answer must then be read here, or the next request
        // would get a stale one.
        QLocalSocket &socket = ask().socket();
        // 70 * 1024 is 71680 bytes, over the limit of 65536. One error must answer the long line,
        // and the good line sent in the same write must still be served.
        socket.write(QByteArray(70 * 1024, 'x') + "\nexists onboardingScreen\n");
        QVERIFY2(ask().readAnswer().startsWith(QLatin1String("error: line longer than 65536 bytes")),
            qPrintable(ask().last()));
        QCOMPARE(ask().readAnswer(), QStringLiteral("ok true"));

        // The end of an over-long line arrives after its error was answered.
        socket.write(QByteArray(100 * 1024, 'y'));
        QVERIFY2(ask().readAnswer().startsWith(QLatin1String("error: line longer")), qPrintable(ask().last()));
        // The first part of this write ends the line already refused and must get no answer of its
        // own. If it were taken as a new command, the next answer read would be an error and not
        // "ok true".
        socket.write("still the long line\nexists closeButton\n");
        QCOMPARE(ask().readAnswer(), QStringLiteral("ok true"));

        // Three lines, three answers in order: a command without its arguments, bytes that are not
        // valid UTF-8, and a good line that shows the connection survived both.
        socket.write("get\n\xff\xfe\x01 garbage\nexists onboardingScreen\n");
        QCOMPARE(ask().readAnswer(), QStringLiteral("error: unknown command"));
        QCOMPARE(ask().readAnswer(), QStringLiteral("error: unknown command"));
        QCOMPARE(ask().readAnswer(), QStringLiteral("ok true"));
    }

    // A wait holds back only its own client; the UI and everyone else go on.
    void waitBlocksNoOneElse()
    {
        AutomationClient waiting;
        QVERIFY(waiting.connectTo(m_client->socketPath()));
        QElapsedTimer clock;
        // Started before the wait is sent, so the time measured at the end covers the whole wait.
        clock.start();
        // Written straight to the socket, because request() returns the answer and would sit here
        // until the wait is over. The screen stays visible, so this wait can end only by its
        // time-out.
        waiting.socket().write("wait onboardingScreen visible false 2000\n");
        QCOMPARE(ask().request(QStringLiteral("exists onboardingScreen")), QStringLiteral("ok true"));
        QCOMPARE(ask().request(QStringLiteral("get onboardingScreen pageIndex")), QStringLiteral("ok 0"));
        QVERIFY2(!waiting.socket().canReadLine(), "the wait was answered before its time-out");
        // Shows that the two answers above came while the wait was still running; had they taken
        // longer, they would prove nothing about blocking.
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(
            waiting.readAnswer(), QStringLiteral("error: timed out after 2000 ms: onboardingScreen.visible is true"));
        QVERIFY(clock.elapsed() >= 2000);
    }

    void tooManyClientsAreTurnedAway()
    {
        // The shared client is the first of eight.
        std::vector<std::unique_ptr<AutomationClient>> others;
        for (int i = 0; i < 7; ++i) {
            others.push_back(std::make_unique<AutomationClient>());
            QVERIFY(others.back()->connectTo(m_client->socketPath()));
            // An answer proves that the server has taken this client in, so the eight places are
            // known to be filled before the ninth connects.
            QCOMPARE(others.back()->request(QStringLiteral("exists onboardingScreen")), QStringLiteral("ok true"));
        }
        AutomationClient ninth;
        QVERIFY(ninth.connectTo(m_client->socketPath()));
        // Nothing was asked: the refusal is sent on connecting, and the server then hangs up.
        QCOMPARE(ninth.readAnswer(), QStringLiteral("error: too many clients"));
        QTRY_VERIFY(!ninth.isConnected());

        // Once one leaves (the server sees it go a moment later), a new one is served.
        others.pop_back();
        bool served = false;
        // Tries with a new client each time, since one that was turned away is disconnected. A try
        // every 50 ms, for up to 10 seconds, gives the server time to notice the free place.
        for (QDeadlineTimer deadline(10000); !served && !deadline.hasExpired(); QTest::qWait(50)) {
            AutomationClient next;
            served = next.connectTo(m_client->socketPath())
                && next.request(QStringLiteral("exists onboardingScreen")) == QLatin1String("ok true");
        }
        QVERIFY(served);
    }

    // A client that floods behind a wait, or reads none of its answers, is
    // cut off; the others are still served.
    void greedyClientsAreCutOff()
    {
        AutomationClient flooding;
        QVERIFY(flooding.connectTo(m_client->socketPath()));
        // The screen stays visible, so this wait holds for 5 seconds and the lines sent after it
        // pile up behind it.
        flooding.socket().write("wait onboardingScreen visible false 5000\n");
        QByteArray lines;
        // A line is 24 bytes long, so 12800 of them make up the 307200 bytes.
        while (lines.size() < 300 * 1024)
            lines += "exists onboardingScreen\n";
        flooding.socket().write(lines);
        QTRY_VERIFY_WITH_TIMEOUT(!flooding.isConnected(), 10000);
        QCOMPARE(ask().request(QStringLiteral("exists onboardingScreen")), QStringLiteral("ok true"));

        // Long answers: a stack of screens with long paths.
        const QString longPath = QStringLiteral("/a-long-path-").repeated(200);
        // The path is 13 * 200 = 2600 characters and the number adds one more, so ten screens make
        // each "stack" answer over 26000 bytes long.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(ask().request(QStringLiteral("push %1%2").arg(longPath).arg(i)), QStringLiteral("ok"));
        // A plain socket, so that nothing reads on the test's side either.
        const int deaf = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(deaf >= 0);
        // The checks below return from the test when they fail; the guard closes the descriptor on
        // those ways out too.
        const auto closeDeaf = qScopeGuard([deaf] { ::close(deaf); });
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_client->socketPath());
        // Strictly less, so that at least one byte of the zeroed sun_path stays behind the copied
        // path and ends it.
        QVERIFY(size_t(path.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        QCOMPARE(::connect(deaf, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        QByteArray stacks;
        // 400 questions are only 2400 bytes, but their answers come to more than 400 * 26000 =
        // 10.4 million.
        for (int i = 0; i < 400; ++i)
            stacks += "stack\n";
        QCOMPARE(::write(deaf, stacks.constData(), size_t(stacks.size())), ssize_t(stacks.size()));
        // Far more than 1 MiB of answers are due; the server hangs up well before.
        QTest::qWait(1000);
        qsizetype received = 0;
        ssize_t got = 0;
        char buffer[65536];
        QDeadlineTimer deadline(10000);
        // A result of 0 means the server closed the connection and the buffered answers are used
        // up. With -1, EAGAIN means nothing has arrived yet and the loop waits 20 ms; another
        // error, such as a reset, also counts as hung up.
        while (!deadline.hasExpired() && (got = ::recv(deaf, buffer, sizeof(buffer), MSG_DONTWAIT)) != 0) {
            if (got > 0)
                received += got;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                break;
            else
                QTest::qWait(20);
        }
        // Leaving the loop by the deadline means that the connection was still open, which is the
        // failure looked for here.
        QVERIFY2(got <= 0 && !deadline.hasExpired(), "the server kept the unread client");
        // The limit is 8 million bytes, below the 10.4 million of the full answers, so the server
        // must have hung up before sending them all.
        QVERIFY(received < 400 * 20000);

        // Drops the ten long paths from the stack and gives the later tests the onboarding screen
        // again.
        QCOMPARE(ask().request(QStringLiteral("go /onboarding")), QStringLiteral("ok"));
        QCOMPARE(ask().request(QStringLiteral("stack")), QStringLiteral("ok [\"/onboarding\"]"));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("visible"), true),
            qPrintable(ask().last()));
    }

    void screenshotShowsTheDrawnWindow()
    {
        const QString path = QDir(m_client->home()).filePath(QStringLiteral("shot.png"));
        QVERIFY2(ask().screenshot(path), qPrintable(ask().last()));
        const QImage image(path);
        QCOMPARE(image.size(), QSize(420, 760));
        // The dark look's screen background where no item covers it: Mesa
        // drew the scene.
        QCOMPARE(image.pixelColor(30, 200).name(QColor::HexArgb), QStringLiteral("#ff0a0f0d"));
        // Taken again over the first one.
        QVERIFY2(ask().screenshot(path), qPrintable(ask().last()));
        // The pattern also matches names that merely begin with shot.png, so a temporary file left
        // beside the picture would be counted.
        QCOMPARE(QDir(m_client->home()).entryList({QStringLiteral("shot.png*")}, QDir::Files).size(), 1);
    }

    void screenshotRefusesALinkInItsPlace()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("target"));
        const QString link = QDir(m_client->home()).filePath(QStringLiteral("link.png"));
        // The target does not exist, so writing through the link would create it. The checks below
        // show that it was not created and that the link was not replaced by a picture either.
        QVERIFY(QFile::link(target, link));
        QCOMPARE(ask().request(QStringLiteral("screenshot ") + link),
            QStringLiteral("error: a symbolic link is in the way: ") + link);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // Clicks and keys reach the screen as a user's would.
    void clicksAndKeysTurnTheSlides()
    {
        // While the stack changes, the screen going away is still there and shown.
        QVERIFY2(ask().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false), qPrintable(ask().last()));
        // The slides must stand at the first one, as the page numbers below count up from it.
        QCOMPARE(ask().request(QStringLiteral("get onboardingScreen pageIndex")), QStringLiteral("ok 0"));
        QVERIFY2(ask().click(QStringLiteral("onboardingNextButton")), qPrintable(ask().last()));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("pageIndex"), 1, 5000),
            qPrintable(ask().last()));
        QCOMPARE(ask().request(QStringLiteral("key Right")), QStringLiteral("ok"));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("pageIndex"), 2, 5000),
            qPrintable(ask().last()));
        QCOMPARE(ask().request(QStringLiteral("text onboardingNextButton")), QStringLiteral("ok \"Get started\""));
        // Goes back from the last slide, so that Skip is pressed on one in the middle.
        QCOMPARE(ask().request(QStringLiteral("key Left")), QStringLiteral("ok"));
        QVERIFY2(ask().waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("pageIndex"), 1, 5000),
            qPrintable(ask().last()));

        // Skip ends the slides for good and leaves for the welcome path.
        QVERIFY2(ask().click(QStringLiteral("onboardingSkipButton")), qPrintable(ask().last()));
        QVERIFY2(ask().waitFor(QStringLiteral("welcomeScreen"), QStringLiteral("visible"), true, 5000),
            qPrintable(ask().last()));
        // The client stays on the welcome screen, which the next test needs.
        QCOMPARE(ask().request(QStringLiteral("route")), QStringLiteral("ok \"/welcome\""));
    }

    // A window closed under the pointer and shown again from the tray has
    // nothing hovered, as with a real pointer that stayed where the close
    // button was.
    void closingTheWindowTakesThePointerAway()
    {
        // Starts on the welcome screen left by the test before; the button to press is there only
        // after the change of screens is over.
        QVERIFY2(ask().waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false), qPrintable(ask().last()));
        // The first press shows the fields' checks, which move the button
        // down; the second leaves the pointer on it.
        for (int press = 0; press < 2; ++press) {
            QVERIFY2(ask().click(QStringLiteral("welcomeContinueButton")), qPrintable(ask().last()));
            QVERIFY2(ask().waitFor(QStringLiteral("welcomeEmailError"), QStringLiteral("visible"), true, 5000),
                qPrintable(ask().last()));
        }
        // Makes sure the button really was hovered before the window closes, or the "false" at the
        // end would say nothing.
        QCOMPARE(ask().request(QStringLiteral("get welcomeContinueButton hovered")), QStringLiteral("ok true"));
        QCOMPARE(ask().request(QStringLiteral("window close")), QStringLiteral("ok"));
        // "window visible" is no item's property, so it is asked again and again until it changes.
        // That it is answered at all shows the client lives on with its window closed.
        QVERIFY(QTest::qWaitFor(
            [&] { return ask().request(QStringLiteral("window visible")) == QStringLiteral("false"); }, 5000));
        QCOMPARE(ask().request(QStringLiteral("tray Show Vesk VPN")), QStringLiteral("ok"));
        QVERIFY(QTest::qWaitFor(
            [&] { return ask().request(QStringLiteral("window visible")) == QStringLiteral("true"); }, 5000));
        QCOMPARE(ask().request(QStringLiteral("get welcomeContinueButton hovered")), QStringLiteral("ok false"));
    }

    // An empty refusal means the socket must be opened; otherwise it is the text to be found in
    // the log. The linked folder is itself 0700, so the link alone can be the reason for that
    // refusal.
    void socketExistsOnlyWhereAllowed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("symlink");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("a private folder of ours") << "private" << 0700 << false << "";
        QTest::newRow("a folder others can enter")
            << "open" << 0755 << false << "its folder: the folder is open to other users";
        QTest::newRow("a link to a private folder")
            << "linked" << 0700 << true << "its folder: not a folder of its own (a link or a file)";
    }

    void socketExistsOnlyWhereAllowed()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, symlink);
        QFETCH(QString, refusal);
        // One client at a time: the single-instance guard is machine-wide.
        m_client.reset();
        // Declared before the client, so it is destroyed after it and the folder outlasts the
        // process that uses it.
        QTemporaryDir base;
        const QString real = base.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real));
        // mkpath leaves the mode to the umask; chmod sets exactly the one the row names.
        QVERIFY(::chmod(QFile::encodeName(real).constData(), mode_t(mode)) == 0);
        const QString asked = symlink ? base.filePath(folder) : real;
        if (symlink)
            QVERIFY(QFile::link(real, asked));
        RunningClient::Options refused = options();
        refused.socketPath = asked + QStringLiteral("/automation.sock");
        // The refusals are read from the client's log, so it has to be kept.
        refused.keepLog = true;
        RunningClient client(refused);
        if (refusal.isEmpty()) {
            QVERIFY2(client.start(kStartMs), qPrintable(client.whyNotStarted()));
            QCOMPARE(client.automation().request(QStringLiteral("exists closeButton")), QStringLiteral("ok true"));
            // Qt reports the owner's rights and the current user's apart. As the same user runs
            // both, 0600 shows up as these four flags.
            QCOMPARE(QFileInfo(real + QStringLiteral("/automation.sock")).permissions(),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
            return;
        }
        // No socket will come, so the start is given only 3 seconds before it counts as failed.
        // The log is then watched for longer, in case a slow client has not got as far as the
        // refusal.
        QVERIFY(!client.start(3000));
        QTRY_VERIFY_WITH_TIMEOUT(client.log().contains(QLatin1String("AutomationServer: refused socket")), kStartMs);
        QVERIFY2(client.log().contains(refusal), qPrintable(client.log()));
        // A refused socket must not stop the client: it runs on without automation.
        QCOMPARE(client.process().state(), QProcess::Running);
        // Looked for in the real folder, which for the linked row also shows that nothing was
        // created through the link.
        QVERIFY(!QFileInfo::exists(real + QStringLiteral("/automation.sock")));
    }

    void quittingRemovesTheSocket()
    {
        // This test ends its client, so it uses one of its own, and the shared one may not run
        // beside it.
        m_client.reset();
        RunningClient client(options());
        QVERIFY2(client.start(kStartMs), qPrintable(client.whyNotStarted()));
        // Quits by the tray's own entry and not by a signal, so the client gets to clean up and
        // has to leave with exit code 0.
        QCOMPARE(client.automation().request(QStringLiteral("tray Quit")), QStringLiteral("ok"));
        QVERIFY(client.waitForExit(kStartMs));
        QCOMPARE(client.process().exitCode(), 0);
        QVERIFY(!QFileInfo::exists(client.socketPath()));
    }

    void noSocketWithoutTheVariable()
    {
        m_client.reset();
        RunningClient::Options plain = options();
        plain.automation = false;
        plain.keepLog = true;
        RunningClient client(plain);
        QVERIFY2(client.start(), qPrintable(client.whyNotStarted()));
        // Up and drawing: the same start that opens the socket in the others.
        QTest::qWait(3000);
        QCOMPARE(client.process().state(), QProcess::Running);
        // Only the link hand-off's folder, which every client opens.
        QCOMPARE(QDir(client.runtimeDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
            QStringList {QStringLiteral("veskvpn")});
        QCOMPARE(QDir(client.runtimeDir() + QStringLiteral("/veskvpn")).entryList(QDir::System | QDir::NoDotAndDotDot),
            QStringList {QStringLiteral("links.sock")});
        QVERIFY(!client.log().contains(QLatin1String("AutomationServer")));
    }

    // A test build's driven time moves only when told, and only when asked for.
    void theClockMovesOnlyWhenDriven()
    {
        {
            // Lives in a block of its own so that it has ended before the next client starts.
            // Without the environment variable the clock command must be refused.
            RunningClient plain(options());
            QVERIFY2(plain.start(kStartMs), qPrintable(plain.whyNotStarted()));
            QVERIFY(
                plain.automation().request(QStringLiteral("clock advance 1000")).startsWith(QLatin1String("error: ")));
        }
        RunningClient::Options driven = options();
        driven.environment.insert(QStringLiteral("VESKVPN_AUTOMATION_CLOCK"), QStringLiteral("driven"));
        RunningClient client(driven);
        QVERIFY2(client.start(kStartMs), qPrintable(client.whyNotStarted()));
        QCOMPARE(client.automation().request(QStringLiteral("clock advance 90000")), QStringLiteral("ok"));
        // A negative amount, a word and a number that is too large are each refused; the client
        // goes on and answers the next.
        for (const QString &bad : {QStringLiteral("clock advance -1"), QStringLiteral("clock advance soon"),
                 QStringLiteral("clock advance 86400001")})
            QVERIFY2(client.automation().request(bad).startsWith(QLatin1String("error: ")), qPrintable(bad));
    }

    // The slides come once: skipping them is remembered, and the next start
    // goes from the splash screen to "/".
    void aSecondStartGoesFromTheSplashScreenHome()
    {
        // The same object is started twice, as the second start has to find the preferences
        // written during the first.
        RunningClient client(options());
        QVERIFY2(client.start(kStartMs), qPrintable(client.whyNotStarted()));
        AutomationClient &first = client.automation();
        QVERIFY2(first.waitFor(QStringLiteral("onboardingScreen"), QStringLiteral("visible"), true),
            qPrintable(first.last()));
        // The skip button is clicked only once the change of screens is over, while a click can
        // reach the right one.
        QVERIFY2(first.waitFor(QStringLiteral("routerView"), QStringLiteral("busy"), false), qPrintable(first.last()));
        QVERIFY2(first.click(QStringLiteral("onboardingSkipButton")), qPrintable(first.last()));
        QVERIFY2(first.waitFor(QStringLiteral("welcomeScreen"), QStringLiteral("visible"), true, 5000),
            qPrintable(first.last()));
        QCOMPARE(first.request(QStringLiteral("route")), QStringLiteral("ok \"/welcome\""));
        // Read from the file while the client is still running, so the choice is stored when it is
        // made and not only on exit.
        QCOMPARE(
            QSettings(client.preferencesPath(), QSettings::IniFormat).value(QStringLiteral("seen_onboarding")).toBool(),
            true);

        client.stop();
        QVERIFY2(client.start(kStartMs), qPrintable(client.whyNotStarted()));
        AutomationClient &second = client.automation();
        // Asked repeatedly, since the splash screen's route comes first and "/" only follows it.
        QVERIFY(QTest::qWaitFor(
            [&] { return second.request(QStringLiteral("route")) == QStringLiteral("ok \"/\""); }, 10000));
        // The splash screen must be replaced and not left underneath, or going back would lead to
        // it.
        QCOMPARE(second.request(QStringLiteral("stack")), QStringLiteral("ok [\"/\"]"));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included after it.
QTEST_MAIN(TestAutomation)
#include "tst_automation.moc"
