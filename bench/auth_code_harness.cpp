// The last digit of a new account's one-time code to the verification
// success screen on show, in the client's own screens (RouterView with the
// real OTP screen and controller) against the backend of
// VESKVPN_API_BASE_URL, in a real window. Beside each run, the backend's
// answer to the same request for a twin account, timed on a kept-alive
// connection of its own: what is left is the client's share.
//
//   bench_auth_code [runs]      prints one line a run, then the medians

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/api_providers.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/api_client.h"
#include "core/services/auth_service.h"
#include "core/services/preference_store.h"
#include "core/services/secure_store.h"
#include "main/app_fonts.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("bench-password");

// Depth first, and the first match in child order wins. A hidden item ends the search of its whole
// branch, so a screen that is still in the tree but not visible is not found.
QQuickItem *findShown(QQuickItem *root, const QString &name)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findShown(child, name))
            return found;
    }
    return nullptr;
}

// The mean of the two middle values for an even count: 3, 4, 6, 9 gives 5. No values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// An answer that is no JSON object, or no answer at all, comes back as an empty object. Callers
// see that as absent fields and not as an exception.
QCoro::Task<QJsonObject> post(QNetworkAccessManager &network, const QString &path, QJsonObject body)
{
    QNetworkRequest request(QUrl(AppConfig::apiBaseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    co_await reply.get();
    co_return QJsonDocument::fromJson(reply->readAll()).object();
}

// Each lookup on an absent value yields an empty one, so an outbox without an entry for the
// address ends as an empty string, which run() catches by its length.
QCoro::Task<QString> outboxCode(QNetworkAccessManager &network, const QString &email)
{
    QUrl url(AppConfig::apiBaseUrl() + QStringLiteral("/dev/outbox"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("address"), email);
    url.setQuery(query);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    co_await reply.get();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    co_return answer.value(QStringLiteral("data"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("code"))
        .toString();
}

// A key pressed and released in the window, as the keyboard delivers it.
void pressKey(QWindow *window, int key, const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QGuiApplication::sendEvent(window, &release);
}

// Qt numbers its digit keys in a row from Key_0, so '7' becomes Key_7. The text goes along too,
// since a text field takes its input from there.
void pressDigit(QWindow *window, QChar digit)
{
    pressKey(window, Qt::Key_0 + digit.digitValue(), QString(digit));
}

QJsonObject accountBody(const QString &email)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), kPassword}};
}

QJsonObject codeBody(const QString &email, const QString &code)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
}

QVariantMap emailData(const QString &email)
{
    return {{QStringLiteral("email"), email}};
}

// The measurement and what it shares with the two frame handlers in main(). Those may run on the
// render thread while run() waits on the GUI thread, hence the atomics.
struct Bench
{
    QQuickView &view;
    ProviderContainer &container;
    int runs;
    QElapsedTimer clock;
    // 1: the last digit is typed; 2: a frame was prepared with the success
    // screen in it; 3: that frame is on the screen.
    std::atomic<int> phase {0};
    // Nanoseconds on `clock`, so that it can be compared with the start time run() takes from the
    // same clock.
    std::atomic<qint64> shownAt {0};

    // Asks every 5 ms and gives the event loop back in between, so the screens go on working while
    // it waits. False means the limit passed first.
    template<class Condition>
    QCoro::Task<bool> until(Condition condition, std::chrono::milliseconds limit = 10s)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > limit.count())
                co_return false;
            co_await QCoro::sleepFor(5ms);
        }
        co_return true;
    }

    bool settled() { return !view.rootObject()->property("busy").toBool(); }
    QQuickItem *shown(const QString &name) { return findShown(view.contentItem(), name); }

    // One run is: register two accounts, type the first one's code into the real screen, time the
    // success screen, then time the twin's request. It returns the exit code, and the first step
    // that fails ends the whole bench.
    QCoro::Task<int> run()
    {
        QNetworkAccessManager setup;
        QNetworkAccessManager twin;
        std::vector<double> totals, backend, client, settledTimes;
        std::printf("%-4s %10s %12s %12s %14s\n", "run", "total ms", "backend ms", "client ms", "settled ms");
        for (int i = 0; i < runs; ++i) {
            // The process id and the run number keep the accounts apart between runs and between
            // starts of the bench: process 4711, run 2 gives the stem bench-4711-2.
            const QString stem = QStringLiteral("bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(i);
            const QString email = stem + QStringLiteral("@veskvpn.test");
            const QString twinEmail = stem + QStringLiteral("-twin@veskvpn.test");
            co_await post(setup, QStringLiteral("/auth/register"), accountBody(email));
            co_await post(setup, QStringLiteral("/auth/register"), accountBody(twinEmail));
            const QString code = co_await outboxCode(setup, email);
            const QString twinCode = co_await outboxCode(setup, twinEmail);
            // Exactly four digits are needed, because the typing below is split into three untimed
            // digits and the timed last one.
            if (code.size() != 4 || twinCode.size() != 4) {
                std::fprintf(
                    stderr, "bench_auth_code: no code in the outbox (is the backend run with --dev-outbox?)\n");
                co_return 1;
            }

            container.read(routerProvider)->go(QStringLiteral("/otp-verification"), emailData(email));
            // The box alone is not enough: the router may still be busy with the change of
            // screens, and that work would fall into the timed span.
            const auto codeScreenUp = [&] { return shown(QStringLiteral("otpBox0")) && settled(); };
            if (!co_await until(codeScreenUp)) {
                std::fprintf(stderr, "bench_auth_code: the code screen did not show\n");
                co_return 1;
            }
            co_await QCoro::sleepFor(100ms);
            // The first three digits are typed ahead and given 100 ms, so that their handling is
            // not counted in the total.
            for (int d = 0; d < 3; ++d)
                pressDigit(&view, code[d]);
            co_await QCoro::sleepFor(100ms);

            // Set before the key is sent. The frame handler looks for the success screen in phase
            // 1 alone, and the screen may come up as soon as the key is handled.
            phase = 1;
            const qint64 start = clock.nsecsElapsed();
            pressDigit(&view, code[3]);
            pressKey(&view, Qt::Key_Return, QStringLiteral("\r"));
            // The 5 ms polling adds nothing to the total, which is taken from the time the frame
            // handler noted and not from the moment this wait ends.
            const auto successShown = [&] { return phase.load() == 3; };
            if (!co_await until(successShown)) {
                std::fprintf(stderr, "bench_auth_code: the success screen did not show\n");
                co_return 1;
            }
            const double total = (shownAt.load() - start) / 1e6;
            const auto isSettled = [&] { return settled(); };
            // The result is not checked: a router still busy after 10 s simply shows up as a large
            // settled time. Unlike the total, this figure includes up to one polling step.
            co_await until(isSettled);
            const double settledMs = (clock.nsecsElapsed() - start) / 1e6;
            phase = 0;

            // The same request for the twin, on a connection of its own.
            const qint64 asked = clock.nsecsElapsed();
            const QJsonObject answer
                = co_await post(twin, QStringLiteral("/auth/verify-otp"), codeBody(twinEmail, twinCode));
            const double backendMs = (clock.nsecsElapsed() - asked) / 1e6;
            // A refusal is not the same work as an accepted code, so its time could not be set
            // against the client's total.
            if (!answer.value(QStringLiteral("success")).toBool()) {
                std::fprintf(stderr, "bench_auth_code: the twin's code was refused\n");
                co_return 1;
            }
            totals.push_back(total);
            backend.push_back(backendMs);
            // Taken run by run, so the printed median is that of the differences: a total of 84.0
            // with a backend time of 51.5 counts as 32.5. It can be negative when the twin's
            // request took longer.
            client.push_back(total - backendMs);
            settledTimes.push_back(settledMs);
            std::printf("%-4d %10.1f %12.1f %12.1f %14.1f\n", i + 1, total, backendMs, total - backendMs, settledMs);
            std::fflush(stdout);
            // Leaves the success screen before the next run. Were it still visible in the next
            // phase 1, the first frame would be taken for the new result.
            container.read(routerProvider)->go(QStringLiteral("/welcome"));
            const auto welcomeUp = [&] { return shown(QStringLiteral("welcomeScreen")) && settled(); };
            co_await until(welcomeUp);
        }
        std::printf("median %8.1f %12.1f %12.1f %14.1f\n", median(totals), median(backend), median(client),
            median(settledTimes));
        std::printf("client share (last digit to the success screen on show, less the backend's answer): "
                    "median %.1f ms, goal < 50 ms: %s\n",
            median(client), median(client) < 50 ? "met" : "NOT met");
        co_return 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Without an argument there are 10 runs. Text that is not a number reads as 0 and is raised to
    // 1.
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 10;
    // Qt Quick Controls takes its style when the first QML that imports it is loaded, so this
    // comes before setSource().
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AppFonts::install();

    // Preferences go to a folder that is deleted at the end. It is declared before the container
    // and so outlives the store that writes there.
    QTemporaryDir dir;
    ProviderContainer container({
        preferenceStoreProvider.overrideWithValue(
            std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("veskvpn.conf")))),
        apiClientProvider.overrideWithValue(
            std::make_shared<ApiClient>(ApiClientOptions {AppConfig::apiBaseUrl()}, SecureStore::memoryOnly())),
    });
    // Chosen before RouterView is loaded, so that the welcome screen is the first one it shows.
    container.read(routerProvider)->go(QStringLiteral("/welcome"));

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    // Attached before setSource(), since the QML may ask for providers while it is being created.
    // The container is declared before the view and is destroyed after it.
    ProviderScope::attach(view.engine(), &container);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 720);
    view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/core/qml/RouterView.qml")));
    if (!view.rootObject()) {
        for (const auto &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    view.show();

    Bench bench {view, container, runs};
    bench.clock.start();
    // The frame: prepared on the render thread while the GUI thread waits
    // (so the item tree may be read), then swapped onto the screen.
    QObject::connect(
        &view, &QQuickWindow::afterSynchronizing, &view,
        [&] {
            // The phase is tested first, so the item tree is walked during the timed span and not
            // for every other frame.
            if (bench.phase.load() == 1 && bench.shown(QStringLiteral("verificationSuccessScreen")))
                bench.phase = 2;
        },
        Qt::DirectConnection);
    // A direct connection runs in the thread that swapped the frame, so the time does not wait for
    // the GUI thread's event queue.
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            // Swaps in phase 0, 1 or 3 fail the exchange, so the frame that counts is the first
            // one swapped after phase 2.
            int expected = 2;
            if (bench.phase.compare_exchange_strong(expected, 3))
                bench.shownAt = bench.clock.nsecsElapsed();
        },
        Qt::DirectConnection);

    // Stays 2 when the five-minute timer below ends the event loop before run() has returned.
    // main() returns this value and not that of exec().
    int result = 2;
    auto task = [&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(500ms);
        result = co_await bench.run();
        QCoreApplication::quit();
    }();
    QTimer::singleShot(300000, &app, [] { QCoreApplication::exit(2); });
    app.exec();
    return result;
}
