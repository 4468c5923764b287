#pragma once

#include "core/router.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace vesk {

// The router as QML sees it (QML: Router). RouterView follows its
// `navigated` signal; screens navigate with go, push and pop.
class NavigationController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Router)
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY navigated)
    Q_PROPERTY(QStringList stack READ stack NOTIFY navigated)
    Q_PROPERTY(bool canPop READ canPop NOTIFY navigated)
public:
    explicit NavigationController(std::shared_ptr<Router> router);
    static NavigationController *create(QQmlEngine *engine, QJSEngine *);

    QString location() const;
    QStringList stack() const;
    bool canPop() const;

    Q_INVOKABLE void go(const QString &path, const QVariantMap &data = {});
    Q_INVOKABLE void push(const QString &path, const QVariantMap &data = {});
    Q_INVOKABLE void pop();
    // The stack as it is now, bottom first: what RouterView shows at start.
    Q_INVOKABLE QVariantList entries() const;

    // The QML file of a screen of the route table.
    static QUrl screenUrl(const QString &screen);

Q_SIGNALS:
    // change: "go", "push" or "pop"; entry: {path, screen, params} of the new top.
    void navigated(const QString &change, const QVariantMap &entry);

private:
    std::shared_ptr<Router> m_router;
};

} // namespace vesk
