#include "main_window.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSGRendererInterface>
#include <QSurfaceFormat>

#include <cstdio>

namespace vesk::host {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("veskvpn"));
    // The corners are transparent. OpenGL windows take their alpha channel
    // from the default alpha buffer; the software renderer's window only from
    // its own format.
    if (sceneGraphBackend() == QLatin1String("software")) {
        QSurfaceFormat surface = format();
        surface.setAlphaBufferSize(8);
        setFormat(surface);
    }
    if (qEnvironmentVariableIsSet("VESKVPN_BENCH_FIRST_FRAME")) {
        // For the start-up benchmark: when the first frame reached the screen.
        connect(
            this, &QQuickWindow::frameSwapped, this,
            [this] {
                static bool reported = false;
                if (!reported) {
                    reported = true;
                    const bool software = rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
                    std::printf("first-frame-epoch-ns=%lld\nrenderer=%s\n",
                        static_cast<long long>(QDateTime::currentMSecsSinceEpoch()) * 1000000LL,
                        software ? "software" : "opengl");
                    std::fflush(stdout);
                }
            },
            Qt::DirectConnection);
    }
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QQuickView::event(event);
    if (event->type() == QEvent::Close && event->isAccepted())
        QCoreApplication::quit();
    return handled;
}

} // namespace vesk::host
