#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <functional>
#include <vector>

namespace vesk {

struct WindowOptions
{
    QString title;
    QSize size;
    bool centred = true;
    // Hides the system title bar; the app draws its own strip with the
    // window buttons.
    bool hideTitleBar = true;
    QColor background = Qt::transparent;
    bool skipTaskbar = false;
};

class WindowListener
{
public:
    virtual ~WindowListener() = default;
    virtual void onWindowClose() = 0;
};

// The window manager facility: the app's handle on the executable's window.
class WindowManager : public QObject
{
    Q_OBJECT
public:
    explicit WindowManager(QQuickWindow *window, QObject *parent = nullptr);

    // Waits until the window can take options (its engine and surface exist).
    QCoro::Task<> ensureInitialized();
    // Applies the options; `applied` runs once they took effect, not awaited.
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options, std::function<void()> applied);

    void show();
    void hide();
    void focus();
    void minimize();
    void restore();
    bool isMinimized() const;
    bool isVisible() const;
    void setResizable(bool resizable);
    bool isResizable() const;
    void startMove();
    // Asks to close, as the window's own close button does.
    void requestClose();
    // While set, a close request calls the listeners instead of closing.
    void setPreventClose(bool prevent);
    bool preventClose() const { return m_preventClose; }
    void addListener(WindowListener *listener);
    void removeListener(WindowListener *listener);
    // Destroys the window; the executable ends when its window is gone.
    void destroy();

    QQuickWindow *window() const { return m_window; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickWindow> m_window;
    bool m_preventClose = false;
    bool m_resizable = true;
    std::vector<WindowListener *> m_listeners;
};

} // namespace vesk
