// A stand-in for data/libapp.so: just enough of an app to drive the
// executable's desktop role through one of its endings. VESK_STAND_IN picks:
//   destroy  show the window, then deleteLater() it (the tray's "Quit")
//   close    show the window, then close it (the title strip's close button)
//   channel  ask the tunnel channel for its statistics, print the answer,
//            then destroy the window
//   tunnel   ask the tunnel channel to start a tunnel with the configuration
//            in VESK_STAND_IN_CONFIG, print "startTunnel=ok" or the error
//            code, then destroy the window
//   refuse   fail the start with exit code 3
//   renderer print the graphics interface the first frame was drawn with
//            and the window's alpha bits, then destroy the window

#include "app_host.h"
#include "method_channel.h"

#include <QCborMap>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QTimer>

#include <cstdio>

namespace {

void destroyLater(QQuickView *window)
{
    QTimer::singleShot(50, window, [window] { window->deleteLater(); });
}

} // namespace

extern "C" Q_DECL_EXPORT int vesk_app_main(const VeskAppHost *host)
{
    const QByteArray mode = qgetenv("VESK_STAND_IN");
    if (mode == "refuse")
        return 3;
    QQuickView *window = host->window;
    window->resize(100, 100);
    window->show();
    if (mode == "close") {
        QTimer::singleShot(50, window, [window] { window->close(); });
    } else if (mode == "channel") {
        using namespace vesk::channel;
        host->messenger->send(QStringLiteral("com.veskvpn.vpn/tunnel"), encodeCall({QStringLiteral("getStats"), {}}),
            [window](const QByteArray &answer) {
                const MethodResult result = decodeResult(answer);
                std::printf("rx=%lld tx=%lld\n",
                    static_cast<long long>(result.value.toMap().value(QStringLiteral("rx_bytes")).toInteger(0)),
                    static_cast<long long>(result.value.toMap().value(QStringLiteral("tx_bytes")).toInteger(0)));
                std::fflush(stdout);
                destroyLater(window);
            });
    } else if (mode == "tunnel") {
        using namespace vesk::channel;
        const QCborMap argument {{QStringLiteral("config"), qEnvironmentVariable("VESK_STAND_IN_CONFIG")}};
        host->messenger->send(QStringLiteral("com.veskvpn.vpn/tunnel"),
            encodeCall({QStringLiteral("startTunnel"), argument}), [window](const QByteArray &answer) {
                const MethodResult result = decodeResult(answer);
                std::printf(
                    "startTunnel=%s\n", result.kind == MethodResult::Kind::Success ? "ok" : qPrintable(result.code));
                std::fflush(stdout);
                destroyLater(window);
            });
    } else if (mode == "renderer") {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] {
                const auto api = window->rendererInterface()->graphicsApi();
                // The format of the window as created: on X its visual's.
                std::printf("renderer=%s alpha=%d\n",
                    api == QSGRendererInterface::Software     ? "software"
                        : api == QSGRendererInterface::OpenGL ? "opengl"
                                                              : "other",
                    window->format().alphaBufferSize());
                std::fflush(stdout);
                destroyLater(window);
            },
            Qt::SingleShotConnection);
    } else {
        destroyLater(window);
    }
    return 0;
}
