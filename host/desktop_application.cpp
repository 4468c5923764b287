#include "desktop_application.h"

#include "app_host.h"
#include "desktop_entry.h"
#include "host_log.h"
#include "main_window.h"
#include "method_channel.h"
#include "renderer_choice.h"
#include "tunnel_channel.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QPointer>
#include <QQuickWindow>

#include <fontconfig/fontconfig.h>

#include <memory>
#include <thread>
#include <type_traits>

namespace vesk::host {

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The app library lies in data/ beside the executable. The application object
// that would tell where that is does not exist yet when loading starts.
QString appLibraryPath()
{
    const QFileInfo executable(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    return executable.absolutePath() + QStringLiteral("/data/libapp.so");
}

// Loads, on a second thread, what the first frame needs but the application
// object does not: fontconfig's configuration (dozens of XML files, parsed on
// the first text otherwise, on the UI thread) and the app library. Both are
// ready by the time the UI thread has built the application and its window.
class StartupPreload
{
public:
    explicit StartupPreload(QString path)
        : m_library(std::move(path))
        , m_thread([this] { load(); })
    {
    }
    ~StartupPreload() { wait(); }

    StartupPreload(const StartupPreload &) = delete;
    StartupPreload &operator=(const StartupPreload &) = delete;

    // The app's entry point, or null with the reason in errorString().
    VeskAppMain appMain()
    {
        wait();
        return m_appMain;
    }
    QString errorString() const { return m_library.errorString(); }

private:
    void load()
    {
        FcInit();
        m_appMain = reinterpret_cast<VeskAppMain>(m_library.resolve(kVeskAppMainSymbol));
    }
    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    QLibrary m_library;
    VeskAppMain m_appMain = nullptr;
    std::thread m_thread;
};

} // namespace

int runDesktopApplication(int argc, char **argv)
{
    if (!hasDisplay()) {
        hostLog(QStringLiteral("Vesk VPN needs a graphical desktop, and none was found "
                               "(DISPLAY and WAYLAND_DISPLAY are not set). Start it from a desktop session."));
        return 1;
    }

    QCoreApplication::setOrganizationName(QStringLiteral("veskvpn"));
    QCoreApplication::setApplicationName(QStringLiteral("veskvpn"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Vesk VPN"));
    QGuiApplication::setDesktopFileName(QStringLiteral("veskvpn"));
    QQuickWindow::setDefaultAlphaBuffer(true); // the window's corners are transparent
    if (chooseRenderer(QProcessEnvironment::systemEnvironment()) == Renderer::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);

    StartupPreload loader(appLibraryPath());
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    channel::ChannelRegistry channels;
    // The app may destroy the window itself (its window manager deletes it
    // later, which ends the loop); only one of us may delete it.
    QPointer<MainWindow> window = new MainWindow;
    TunnelChannel tunnel(TunnelChannel::defaultOptions());
    tunnel.registerOn(channels);
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);

    const VeskAppMain appMain = loader.appMain();
    if (!appMain) {
        hostLog(QStringLiteral("Loading the app library failed: ") + loader.errorString());
        delete window.data();
        return 1;
    }

    VeskAppHost host;
    host.arguments = application.arguments().mid(1);
    host.window = window;
    host.messenger = &channels;
    if (const int code = appMain(&host); code != 0) {
        delete window.data();
        return code;
    }

    const int code = application.exec();
    delete window.data(); // null when the app destroyed it
    return code;
}

} // namespace vesk::host

extern "C" Q_DECL_EXPORT int zarphvpn_desktop_main(int argc, char **argv)
{
    return vesk::host::runDesktopApplication(argc, argv);
}
static_assert(std::is_same_v<decltype(&zarphvpn_desktop_main), vesk::host::DesktopMain>);
