#pragma once

#include <QObject>
#include <QQmlEngine>

namespace vesk {

class WindowManager;

// The window buttons of the app's own title strip (QML: AppWindow).
class WindowController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppWindow)
    QML_SINGLETON
    Q_PROPERTY(QString title READ title CONSTANT)
public:
    explicit WindowController(QQmlEngine *engine);
    static WindowController *create(QQmlEngine *engine, QJSEngine *);

    QString title() const;
    Q_INVOKABLE void minimize();
    Q_INVOKABLE void close();
    Q_INVOKABLE void startMove();

private:
    WindowManager *manager() const;
    QQmlEngine *m_engine;
};

} // namespace vesk
