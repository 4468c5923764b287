#include "window_manager.h"

#include <QCloseEvent>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

namespace vesk {

WindowManager::WindowManager(QQuickWindow *window, QObject *parent) : QObject(parent), m_window(window)
{
    m_window->installEventFilter(this);
}

QCoro::Task<> WindowManager::ensureInitialized()
{
    // The executable creates the window before the app starts; creating the
    // native surface here lets the options below apply before the first show.
    if (m_window)
        m_window->create();
    co_return;
}

QCoro::Task<> WindowManager::waitUntilReadyToShow(WindowOptions options, std::function<void()> applied)
{
    if (!m_window)
        co_return;
    QQuickWindow *w = m_window;
    if (w->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        w->setWindowStates(Qt::WindowNoState);
    w->setTitle(options.title);
    Qt::WindowFlags flags = Qt::Window;
    if (options.hideTitleBar)
        flags |= Qt::FramelessWindowHint;
    if (options.skipTaskbar)
        flags |= Qt::Tool;
    w->setFlags(flags);
    w->setColor(options.background);
    // A screen shorter than the window (a laptop panel, a desktop scaled up)
    // would leave the title strip, the only handle to move a frameless
    // window, and the bottom row off the screen: the window takes the room
    // the screen offers instead, and the screens scroll within it.
    QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect();
    const QSize size = room.isEmpty() ? options.size : options.size.boundedTo(room.size());
    w->setMinimumSize(size);
    w->setMaximumSize(size);
    w->resize(size);
    if (options.centred && !room.isEmpty()) {
        QRect frame(QPoint(0, 0), size);
        frame.moveCenter(room.center());
        w->setPosition(frame.topLeft());
    }
    // Handed to the event loop so the caller's next steps run first, as the
    // facility calls back without waiting for the callback.
    QMetaObject::invokeMethod(
        this, [applied = std::move(applied)] { applied(); }, Qt::QueuedConnection);
    co_return;
}

void WindowManager::show()
{
    if (m_window)
        m_window->show();
}

void WindowManager::hide()
{
    if (m_window)
        m_window->hide();
}

void WindowManager::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->requestActivate();
}

void WindowManager::minimize()
{
    if (m_window)
        m_window->showMinimized();
}

void WindowManager::restore()
{
    if (m_window && isMinimized())
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
}

bool WindowManager::isMinimized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

bool WindowManager::isVisible() const
{
    return m_window && m_window->isVisible() && !isMinimized();
}

void WindowManager::setResizable(bool resizable)
{
    m_resizable = resizable;
    if (!m_window)
        return;
    if (resizable) {
        m_window->setMinimumSize(QSize(0, 0));
        m_window->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
    } else {
        m_window->setMinimumSize(m_window->size());
        m_window->setMaximumSize(m_window->size());
    }
}

bool WindowManager::isResizable() const
{
    return m_resizable;
}

void WindowManager::startMove()
{
    if (m_window)
        m_window->startSystemMove();
}

void WindowManager::requestClose()
{
    if (m_window)
        m_window->close();
}

void WindowManager::setPreventClose(bool prevent)
{
    m_preventClose = prevent;
}

void WindowManager::addListener(WindowListener *listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void WindowManager::removeListener(WindowListener *listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void WindowManager::destroy()
{
    if (m_window)
        m_window->deleteLater();
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_preventClose) {
        event->ignore();
        const auto listeners = m_listeners;
        for (WindowListener *listener : listeners)
            listener->onWindowClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vesk
