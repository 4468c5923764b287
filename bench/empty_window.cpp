// An empty Material window of 420 x 760 that reports its first frame the way
// zarphvpn does under VESKVPN_BENCH_FIRST_FRAME.
//
// With --drawn, the window draws a rounded tile and a line of natively
// rendered text, as cheaply as Qt Quick draws anything. An empty window only
// clears its background, which a GL rasteriser in software (llvmpipe) does
// without starting its shader compiler; this one pays what drawing anything
// at all costs, so the bench can tell that price apart from the client's own.
#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bool drawn = argc > 1 && std::strcmp(argv[1], "--drawn") == 0;
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(R"(
        import QtQuick
        import QtQuick.Controls
        import QtQuick.Controls.Material
        ApplicationWindow {
            width: 420; height: 760; visible: true
            Material.theme: Material.Dark
        )") + (drawn ? R"(
            Rectangle {
                anchors.centerIn: parent
                width: 72; height: 72; radius: 20
                color: "#22c55e"
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                y: parent.height / 2 + 52
                text: "Vesk VPN"
                renderType: Text.NativeRendering
                font.pixelSize: 24
                color: "white"
            }
        })" : "}"));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window] {
            static bool reported = false;
            if (!reported) {
                reported = true;
                timespec cpu {};
                clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
                const bool software = window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
                std::printf("first-frame-epoch-ns=%lld\nfirst-frame-cpu-ns=%lld\nrenderer=%s\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()) * 1000000LL,
                    static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec, software ? "software" : "opengl");
                std::fflush(stdout);
            }
        },
        Qt::DirectConnection);
    return app.exec();
}
