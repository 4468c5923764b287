// First frame of a screen after navigation: the client's own router view in
// a window of the client's size, a push of each route given, and the time
// from the push to the first frame swapped after the screen became the
// current one. Between rounds the screen is popped again and the window
// left to settle. Prints one line per route: "<route> <median ms> <worst
// ms> <rounds>".
//
//   bench_screen_frames <rounds> <route>...

#include "core/bridge/provider_scope.h"
#include "core/providers/api_providers.h"
#include "core/providers/provider_container.h"
#include "core/providers/service_providers.h"
#include "core/router.h"
#include "core/services/api_client.h"
#include "core/services/preference_store.h"
#include "core/services/secure_store.h"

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

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_screen_frames <rounds> <route>...\n");
        return 2;
    }
    const int rounds = std::max(1, QString::fromLocal8Bit(argv[1]).toInt());
    QQuickStyle::setStyle(QStringLiteral("Material"));

    // Nothing of the user's is read or written, and no backend answers: a
    // signed-out client, as on a first start without a network.
    QTemporaryDir home;
    vesk::ProviderContainer container({
        vesk::preferenceStoreProvider.overrideWithValue(
            std::make_shared<vesk::PreferenceStore>(home.filePath(QStringLiteral("prefs.conf")))),
        vesk::apiClientProvider.overrideWithValue(std::make_shared<vesk::ApiClient>(
            vesk::ApiClientOptions {QStringLiteral("http://127.0.0.1:9/api")}, vesk::SecureStore::memoryOnly())),
    });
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

    for (int i = 2; i < argc; ++i) {
        const QString route = QString::fromLocal8Bit(argv[i]);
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
