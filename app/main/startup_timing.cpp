#include "startup_timing.h"

#include "core/providers/provider_container.h"
#include "core/router.h"

#include <QDateTime>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <memory>

namespace vesk {

namespace {

// The wall-clock time, and the CPU time the process has used so far: the
// latter holds still when other work shares the machine.
void printNow(const char *label)
{
    timespec cpu {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::printf("%s-epoch-ns=%lld\n%s-cpu-ns=%lld\n", label,
        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()) * 1000000LL, label,
        static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
    std::fflush(stdout);
}

// Prints `label` on the window's next frame.
void reportNextFrame(QQuickWindow *window, const char *label)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [connection, label] {
            QObject::disconnect(*connection);
            printNow(label);
        },
        Qt::DirectConnection);
}

} // namespace

void reportStartupFrames(QQuickWindow *window, ProviderContainer &container)
{
    if (!qEnvironmentVariableIsSet("VESKVPN_BENCH_FIRST_FRAME"))
        return;
    reportNextFrame(window, "splash-frame");
    const auto router = container.read(routerProvider);
    auto reported = std::make_shared<bool>(false);
    QObject::connect(router.get(), &Router::navigated, window, [window, reported](auto, const RouteLocation &to) {
        if (*reported || to.path != QLatin1String("/"))
            return;
        *reported = true;
        // The router view builds the screen on its next turn of the event
        // loop; the frame after that is the first to show it.
        QTimer::singleShot(0, window, [window] { reportNextFrame(window, "home-frame"); });
    });
}

} // namespace vesk
