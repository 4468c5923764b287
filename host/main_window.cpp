#include "main_window.h"

#include <QCoreApplication>

namespace vesk::host {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("veskvpn"));
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QQuickView::event(event);
    if (event->type() == QEvent::Close && event->isAccepted())
        QCoreApplication::quit();
    return handled;
}

} // namespace vesk::host
