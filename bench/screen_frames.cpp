// First frame of a screen after navigation: the client's own router view in
// a window of the client's size, a push of each route given, and the time
// from the push to the first frame swapped after the screen became the
// current one. Between rounds the screen is popped again and the window
// left to settle. Prints one line per route: "<route> <median ms> <worst
// ms> <rounds>".
//
//   bench_screen_frames [--sign-in <email> <password> <devices>] <rounds> <route>...
//
// Signed out, no backend answers. With --sign-in the client signs in to the
// backend of VESKVPN_API_BASE_URL and first gives the account that many
// devices, so the devices screen shows a list.

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/api_client.h"
#include "core/services/preference_store.h"
#include "core/services/secure_store.h"
#include "core/services/task_lifetime.h"
#include "core/services/vpn_service.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Waits for `done` with the event loop running; false after `ms`.
template<class Fn>
bool waitFor(Fn done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void idle(int ms)
{
    waitFor([] { return false; }, ms);
}

// Signs in and gives the account `devices` devices on its first server.
QCoro::Task<> signIn(vesk::ProviderContainer &container, QString email, QString password, int devices, bool *done)
{
    co_await container.future(vesk::authStateProvider);
    co_await container.notifier(vesk::authStateProvider).login(email, password);
    const auto vpn = container.read(vesk::vpnServiceProvider);
    const QList<vesk::Server> servers = co_await vpn->getServers();
    for (int i = 0; i < devices && !servers.isEmpty(); ++i)
        co_await vpn->createPeer(
            QStringLiteral("Bench device %1").arg(i + 1), QStringLiteral("linux"), servers.first().id);
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QStringList account;
    if (args.value(0) == QLatin1String("--sign-in")) {
        account = args.mid(1, 3);
        args = args.mid(4);
    }
    if (args.size() < 2 || (!account.isEmpty() && account.size() != 3)) {
        std::fprintf(
            stderr, "usage: bench_screen_frames [--sign-in <email> <password> <devices>] <rounds> <route>...\n");
        return 2;
    }
    const int rounds = std::max(1, args.takeFirst().toInt());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // Nothing of the user's is read or written, and no backend answers: a
    // signed-out client, as on a first start without a network.
    QTemporaryDir home;
    vesk::ProviderContainer container({
        vesk::preferenceStoreProvider.overrideWithValue(
            std::make_shared<vesk::PreferenceStore>(home.filePath(QStringLiteral("prefs.conf")))),
        vesk::apiClientProvider.overrideWithValue(std::make_shared<vesk::ApiClient>(
            vesk::ApiClientOptions {
                account.isEmpty() ? QStringLiteral("http://127.0.0.1:9/api") : vesk::AppConfig::apiBaseUrl()},
            vesk::SecureStore::memoryOnly())),
    });
    if (!account.isEmpty()) {
        bool done = false;
        vesk::spawn(QStringLiteral("bench: sign-in"),
            signIn(container, account.at(0), account.at(1), account.at(2).toInt(), &done));
        if (!waitFor([&] { return done; }, 20000)) {
            std::fprintf(stderr, "the sign-in or the devices failed\n");
            return 1;
        }
    }
    const auto router = container.read(vesk::routerProvider);
    router->go(QStringLiteral("/nowhere"));

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    vesk::ProviderScope::attach(view.engine(), &container);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 760);
    view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/core/qml/RouterView.qml")));
    if (!view.errors().isEmpty()) {
        for (const auto &error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        return 1;
    }
    QObject *stack = view.rootObject();

    QElapsedTimer clock;
    clock.start();
    std::atomic<qint64> lastSwap {0};
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [&] { lastSwap = clock.nsecsElapsed(); }, Qt::DirectConnection);
    view.show();
    if (!waitFor([&] { return view.isExposed(); }, 5000))
        return 1;
    const auto busy = [&] { return stack->property("busy").toBool(); };
    waitFor([&] { return !busy(); }, 5000);
    idle(300);

    for (const QString &route : std::as_const(args)) {
        std::vector<double> firstFrames;
        for (int round = 0; round < rounds; ++round) {
            QObject *before = stack->property("currentItem").value<QObject *>();
            const qint64 pushedAt = clock.nsecsElapsed();
            router->push(route);
            qint64 shownAt = 0;
            if (!waitFor([&] { return stack->property("currentItem").value<QObject *>() != before; }, 5000)) {
                std::fprintf(stderr, "%s never became the current screen\n", qPrintable(route));
                return 1;
            }
            shownAt = clock.nsecsElapsed();
            if (!waitFor([&] { return lastSwap.load() > shownAt; }, 5000)) {
                std::fprintf(stderr, "no frame after %s\n", qPrintable(route));
                return 1;
            }
            firstFrames.push_back((lastSwap.load() - pushedAt) / 1e6);
            waitFor([&] { return !busy(); }, 5000);
            router->pop();
            waitFor([&] { return stack->property("currentItem").value<QObject *>() == before && !busy(); }, 5000);
            idle(200);
        }
        std::sort(firstFrames.begin(), firstFrames.end());
        std::printf(
            "%s %.1f %.1f %d\n", qPrintable(route), firstFrames[firstFrames.size() / 2], firstFrames.back(), rounds);
        std::fflush(stdout);
    }
    return 0;
}
