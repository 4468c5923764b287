#include "desktop_application.h"

#include "app_host.h"
#include "desktop_entry.h"
#include "host_log.h"
#include "main_window.h"
#include "method_channel.h"
#include "tunnel_channel.h"

#include <QApplication>
#include <QLibrary>
#include <QPointer>
#include <QQuickWindow>

#include <memory>
#include <type_traits>

namespace vesk::host {

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString appLibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/libapp.so");
}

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

    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);

    channel::ChannelRegistry channels;
    // The app may destroy the window itself (its window manager deletes it
    // later, which ends the loop); only one of us may delete it.
    QPointer<MainWindow> window = new MainWindow;
    TunnelChannel tunnel(TunnelChannel::defaultOptions());
    tunnel.registerOn(channels);
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);

    QLibrary library(appLibraryPath());
    auto appMain = reinterpret_cast<VeskAppMain>(library.resolve(kVeskAppMainSymbol));
    if (!appMain) {
        hostLog(QStringLiteral("Loading the app library failed: ") + library.errorString());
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
