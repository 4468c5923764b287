#pragma once

#include <QQuickView>

namespace vesk::host {

// The desktop process's window. It hosts the QML engine that the app library
// draws into; it is created hidden and the app shows it once its window
// options are applied, so it never flashes at another size. A close that the
// app lets through ends the process.
class MainWindow : public QQuickView
{
    Q_OBJECT
public:
    MainWindow();

protected:
    bool event(QEvent *event) override;
};

} // namespace vesk::host
