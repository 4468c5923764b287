// Pressing "Activate Token" to the home screen, signed in, against the
// reference backend on loopback: the real router view, token screen, auth
// state and home screen in one window (offscreen), a fresh signed-out
// client state each run. Beside each run, the backend's own answer to the
// same sign-in request, timed with a bare HTTP client on the same loopback,
// so that the client's share is the difference.
//
//   bench_token_activation --backend URL --token TOKEN [--runs N]
// prints one line per run: total_ms= settled_ms= backend_ms=

#include "core/bridge/provider_scope.h"
#include "core/providers/auth_state_notifier.h"
#include "core/router.h"
#include "support/connection_world.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

using namespace vesk;

namespace {

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Runs the event loop until `done` holds, checking every millisecond.
template<class Condition>
bool waitUntil(Condition done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double backendAnswerMs(QNetworkAccessManager &network, const QString &baseUrl, const QString &token)
{
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/activate")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(
        QJsonObject {{QStringLiteral("token"), token.toUpper()}, {QStringLiteral("device_name"), QJsonValue::Null},
            {QStringLiteral("device_type"), QJsonValue::Null}})
                                .toJson(QJsonDocument::Compact);
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> reply(network.post(request, body));
    waitUntil([&] { return reply->isFinished(); });
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("backend"), QStringLiteral("API base address"), QStringLiteral("url")});
    parser.addOption({QStringLiteral("token"), QStringLiteral("access token"), QStringLiteral("token")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("runs"), QStringLiteral("n"), QStringLiteral("10")});
    parser.process(app);
    const QString baseUrl = parser.value(QStringLiteral("backend"));
    const QString token = parser.value(QStringLiteral("token"));
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    QNetworkAccessManager network;

    // One warm-up run first: QML compiles its files once per process.
    for (int run = -1; run < runs; ++run) {
        test::ConnectionWorld world(baseUrl);
        world.prefs->setBool(QStringLiteral("seen_onboarding"), true);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &world.container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 760);
        view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/core/qml/RouterView.qml")));
        view.show();
        QQuickItem *root = view.rootObject();
        const auto router = world.container.read(routerProvider);
        const auto current = [&] {
            auto *item = root->property("currentItem").value<QQuickItem *>();
            return item ? item->objectName() : QString();
        };
        const auto settled = [&] { return !root->property("busy").toBool(); };
        if (!waitUntil([&] { return current() == QLatin1String("homeScreen") && settled(); })) {
            std::fprintf(stderr, "the home screen never showed\n");
            return 1;
        }
        router->push(QStringLiteral("/token-access"));
        if (!waitUntil([&] { return current() == QLatin1String("tokenAccessScreen") && settled(); })) {
            std::fprintf(stderr, "the token screen never showed\n");
            return 1;
        }
        findItem(root, QStringLiteral("tokenAccessFieldInput"))->setProperty("text", token.toLower());
        QQuickItem *button = findItem(root, QStringLiteral("tokenAccessActivateButton"));
        const auto signedIn = [&] {
            const auto state = world.container.read(authStateProvider);
            return state.hasData() && state.value()->is_authenticated;
        };

        QElapsedTimer timer;
        timer.start();
        QMetaObject::invokeMethod(button, "clicked");
        if (!waitUntil([&] { return current() == QLatin1String("homeScreen") && signedIn(); })) {
            std::fprintf(stderr, "no sign-in\n");
            return 1;
        }
        const double total = timer.nsecsElapsed() / 1e6;
        waitUntil(settled);
        const double settledMs = timer.nsecsElapsed() / 1e6;
        const double backend = backendAnswerMs(network, baseUrl, token);
        if (run >= 0)
            std::printf("total_ms=%.2f settled_ms=%.2f backend_ms=%.2f\n", total, settledMs, backend);
        std::fflush(stdout);
    }
    return 0;
}
