#include "app_main.h"

#include "core/app_theme.h"
#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/desktop/tray_controller.h"
#include "core/desktop/window_manager.h"
#include "core/providers/api_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/provider_container.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/shell_providers.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/autostart_service.h"
#include "core/services/deep_link_service.h"
#include "core/services/desktop_deep_link_listener.h"
#include "core/services/preference_store.h"
#include "core/services/task_lifetime.h"
#include "main/app_fonts.h"
#include "main/link_handoff.h"
#include "main/platform_facilities.h"
#include "main/single_instance_guard.h"
#include "main/startup_timing.h"

#include <QCoreApplication>
#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <memory>

#ifdef VESKVPN_AUTOMATION
#include "core/desktop/automation_doubles.h"
#include "core/desktop/automation_server.h"
#endif

namespace vesk {

struct AppRuntime
{
    std::shared_ptr<WindowManager> windowManager;
    std::unique_ptr<ProviderContainer> container;
    SingleInstanceGuard guard;
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    std::unique_ptr<TrayController> tray;
    Subscription tunnelNotices;
#ifdef VESKVPN_AUTOMATION
    AutomationDoubles doubles;
    std::unique_ptr<AutomationServer> automation;
#endif
    std::unique_ptr<LinkHandoff> linkHandoff;
};

namespace {

const WindowOptions kWindowOptions {QStringLiteral("Vesk VPN"), QSize(420, 760), /*centred*/ true,
    /*hideTitleBar*/ true, Qt::transparent,
    /*skipTaskbar*/ false};

// How long the first frame is awaited; a window started hidden draws none.
constexpr std::chrono::milliseconds kFirstFrameBound {ThemeSizes::firstFrameBoundMs};

// Long enough to read a path.
constexpr int kSettingsProblemShownMs = 10000;

const QUrl kAppRoot(QStringLiteral("qrc:/VeskVPN/core/qml/VeskVPNApp.qml"));

void tellWhenSignInIsNotRemembered(ProviderContainer &container)
{
    auto store = container.read(secureStoreProvider);
    QObject::connect(store.get(), &SecureStore::persistenceLost, store.get(), [&container] {
        showTransientMessage(container,
            QStringLiteral("No keyring is available on this desktop: "
                           "you will stay signed in only until Vesk VPN quits."));
    });
}

// A settings file that cannot be read or kept makes the client run on its
// defaults (kill switch off) and drop every change: worth saying at once,
// with the reason and the place, rather than leaving the user to find out.
void tellWhenSettingsCannotBeKept(ProviderContainer &container)
{
    const std::optional<QString> problem = PreferenceStore::fileProblem();
    if (!problem)
        return;
    qWarning().noquote() << "PreferenceStore: settings file unusable:" << *problem;
    showTransientMessage(container,
        QCoreApplication::translate("AppMain", "Vesk VPN cannot use its settings file: %1").arg(*problem), true,
        kSettingsProblemShownMs);
}

// The window tells the app's lifecycle: shown is resumed, hidden to the tray
// or minimised is paused, gone is detached.
void followWindowLifecycle(QQuickWindow *window, ProviderContainer &container)
{
    QObject::connect(window, &QWindow::visibilityChanged, window, [&container](QWindow::Visibility visibility) {
        const bool away = visibility == QWindow::Hidden || visibility == QWindow::Minimized;
        container.set(appLifecycleProvider, away ? AppLifecycleState::paused : AppLifecycleState::resumed);
    });
    QObject::connect(window, &QObject::destroyed,
        [&container] { container.set(appLifecycleProvider, AppLifecycleState::detached); });
}

// A tunnel that ended on its own is worth a message wherever the user is.
Subscription tellWhenTheTunnelEnds(ProviderContainer &container)
{
    return container.listen(
        connectionNoticeProvider, [&container](const std::optional<QString> *, const std::optional<QString> &notice) {
            if (notice)
                showTransientMessage(container, *notice, true);
        });
}

void mountAppRoot(QQuickView *window, ProviderContainer &container)
{
    ProviderScope::attach(window->engine(), &container);
    window->setResizeMode(QQuickView::SizeRootObjectToView);
    reportStartupFrames(window, container);
    window->setSource(kAppRoot);
    for (const auto &error : window->errors())
        qWarning().noquote() << "VeskVPNApp: load failed:" << error.toString();
}

// A copy started with a link gives it to the copy that runs and leaves
// without showing itself; true once the running copy took it.
QCoro::Task<bool> handOverLink(QStringList arguments)
{
    const std::optional<QString> link = DesktopDeepLinkListener::linkAmong(arguments);
    if (!link || !DeepLinkService::tokenFromLink(*link, QUrl(AppConfig::apiBaseUrl(), QUrl::StrictMode)))
        co_return false;
    const QString problem = co_await LinkHandoff::send(LinkHandoff::defaultSocketPath(), *link);
    if (!problem.isEmpty())
        qDebug().noquote() << "LinkHandoff: hand-over failed:" << problem;
    co_return problem.isEmpty();
}

// The link this copy was started with, and those later copies hand over.
void receiveLinks(const QStringList &arguments, AppRuntime &runtime)
{
    auto listener = std::make_shared<DesktopDeepLinkListener>(arguments);
    runtime.container->set(deepLinkListenerProvider, std::shared_ptr<DeepLinkListener>(listener));
    runtime.linkHandoff = std::make_unique<LinkHandoff>(LinkHandoff::defaultSocketPath());
    if (!runtime.linkHandoff->listen())
        qDebug().noquote() << "LinkHandoff: listen failed:" << runtime.linkHandoff->errorString();
    QObject::connect(runtime.linkHandoff.get(), &LinkHandoff::linkReceived,
        [listener](const QString &link) { listener->deliver(link); });
}

// Started at login: the window stays in the tray, or minimised where the
// desktop has no tray, so that it can always be reached.
bool startsMinimized(const QStringList &arguments)
{
    return arguments.contains(QString::fromLatin1(AutostartService::kStartMinimizedOption));
}

void showMinimizedOrNot(WindowManager &window, ProviderContainer &container)
{
    container.set(appLifecycleProvider, AppLifecycleState::paused);
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        window.minimize();
}

// Resolves on the window's next frame, or after `bound` when none comes.
// The frame is reported from the render thread, and may be reported again
// before this resumes; the timer takes each report on this thread.
QCoro::Task<> nextFrameOf(QQuickWindow *window, std::chrono::milliseconds bound)
{
    QTimer settled;
    settled.setSingleShot(true);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &settled, [&settled] { settled.start(0); }, Qt::QueuedConnection);
    settled.start(bound);
    co_await qCoro(&settled, &QTimer::timeout);
}

// The tray; from now on the close button hides the window.
void startTray(AppRuntime &runtime, WindowManager &window, bool minimized)
{
    ProviderContainer &container = *runtime.container;
    runtime.trayIcon = std::make_unique<QSystemTrayIcon>();
    runtime.tray = std::make_unique<TrayController>(container, runtime.trayIcon.get(), &window);
    runtime.tray->init();
    if (minimized)
        showMinimizedOrNot(window, container);
    container.notifier(settingsProvider).reconcileStartAtLogin();
#ifdef VESKVPN_AUTOMATION
    runtime.automation = AutomationServer::fromEnvironment(container, *runtime.tray, window);
    if (runtime.automation) {
        runtime.automation->setDrivenClock(runtime.doubles.clock);
        runtime.automation->setRecordingLauncher(runtime.doubles.launcher);
    }
#endif
}

} // namespace

QCoro::Task<> runStartup(VeskAppHost host, AppRuntime &runtime)
{
    // 1. The UI binding: our QML module lives in this library's resources.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The client speaks English (United States) only: numbers and dates too.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Modules with a plugin of their own (the camera) live beside it, in
    // data/qml; the resources are searched first.
    host.window->engine()->addImportPath(QCoreApplication::applicationDirPath() + QStringLiteral("/data/qml"));
    host.window->engine()->addImportPath(QStringLiteral("qrc:/"));
    // Before any QML loads: the style takes the application font as its own
    // when it is first imported.
    AppFonts::install();

    // 2. The window manager.
    runtime.windowManager = std::make_shared<WindowManager>(host.window);
    WindowManager *window = runtime.windowManager.get();
    co_await window->ensureInitialized();

    // 3. Window options; the window shows itself once they are applied
    // (started minimised, once the tray is known, step 7).
    const bool minimized = startsMinimized(host.arguments);
    co_await window->waitUntilReadyToShow(kWindowOptions, [window, minimized] {
        window->setResizable(false);
        if (minimized)
            return;
        window->restore();
        window->show();
        window->focus();
    });

    // 4. The one state-cell container of the process.
#ifdef VESKVPN_AUTOMATION
    runtime.doubles = automationDoublesFromEnvironment();
    runtime.container = std::make_unique<ProviderContainer>(std::move(runtime.doubles.overrides));
#else
    runtime.container = std::make_unique<ProviderContainer>();
#endif
    ProviderContainer &container = *runtime.container;
    container.set(windowManagerProvider, runtime.windowManager);
    container.set(tunnelMessengerProvider, host.messenger);

    // 5. Only one copy runs per user: a second one shows its window and leaves.
    const SingleInstanceGuard::Outcome guarded = runtime.guard.acquire();
    if (!runtime.guard.lockProblem().isEmpty())
        qWarning().noquote() << "SingleInstanceGuard: this user's lock cannot be taken:" << runtime.guard.lockProblem();
    if (guarded == SingleInstanceGuard::Outcome::AnotherCopyRuns) {
        // Said on standard error, so that a start from a terminal that ends
        // at once is not taken for a crash.
        qInfo().noquote() << QStringLiteral("SingleInstanceGuard: another copy is running (%1); this one leaves")
                                 .arg(runtime.guard.errorString());
        const bool handedOver = co_await handOverLink(host.arguments);
        if (!handedOver && !minimized)
            window->show();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        co_return;
    }
    if (guarded == SingleInstanceGuard::Outcome::HeldWithoutPort) {
        // Anyone may listen on a loopback port: another user's program there
        // must not keep this user from the VPN. This user's lock still keeps
        // a second copy of theirs away.
        QStringList holders;
        for (const uid_t uid : runtime.guard.portHolders())
            holders << QString::number(uid);
        const QString holder = holders.isEmpty()
            ? QStringLiteral("%1, and no listener of this user's is listed").arg(runtime.guard.errorString())
            : QStringLiteral("127.0.0.1:%1 is held by another user's program (uid %2)")
                  .arg(SingleInstanceGuard::kPort)
                  .arg(holders.join(u','));
        qWarning().noquote() << QStringLiteral("SingleInstanceGuard: %1; this copy runs on without it").arg(holder);
    }
    receiveLinks(host.arguments, runtime);

    // 6. The app root.
    tellWhenSignInIsNotRemembered(container);
    runtime.tunnelNotices = tellWhenTheTunnelEnds(container);
    followWindowLifecycle(host.window, container);
    container.read(sessionLimitProvider);
    // The connect page restores the connection left running, and applies
    // auto-connect, once it is shown.
    mountAppRoot(host.window, container);
    tellWhenSettingsCannotBeKept(container);

    // 7. The tray, once the first frame is out: its icon and menu need not
    // hold up the brand. Started minimised, nothing is drawn, and the tray
    // is how the window is reached, so it comes at once.
    if (!minimized)
        co_await nextFrameOf(host.window, kFirstFrameBound);
    startTray(runtime, *window, minimized);
}

} // namespace vesk

extern "C" int vesk_app_main(const VeskAppHost *host)
{
    using namespace vesk;
    if (!host || host->abiVersion != VeskAppHost::kAbiVersion || !host->window) {
        qCritical("vesk_app_main: the executable and the app library do not match");
        return 1;
    }
    const QString problem = AppConfig::apiBaseUrlProblem(AppConfig::apiBaseUrl());
    if (!problem.isEmpty()) {
        qCritical().noquote() << problem;
        return 1;
    }
    PlatformFacilities::registerAll();

    // Lives until the process ends and is never torn down: the container and
    // the tray must outlive every window and QML object that still reads them.
    auto *runtime = new AppRuntime;
    runStartup(*host, *runtime);
    return 0;
}
