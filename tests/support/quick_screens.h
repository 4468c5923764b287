#pragma once

// Screens in a real QQuickView bound to a state-cell container: find items
// by objectName and click them as a user would.

#include "core/bridge/provider_scope.h"
#include "core/providers/provider_container.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

namespace vesk::test {

inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

struct QuickScreens
{
    explicit QuickScreens(ProviderContainer &container)
    {
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 720);
    }

    bool load(const QUrl &source)
    {
        view.setSource(source);
        view.show();
        return view.errors().isEmpty() && QTest::qWaitForWindowExposed(&view);
    }
    bool load(const QByteArray &qml)
    {
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/screen-test.qml")));
        auto *root = qobject_cast<QQuickItem *>(component.create());
        if (!root) {
            qWarning().noquote() << component.errorString();
            return false;
        }
        view.setContent(QUrl(), nullptr, root);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // Items of the window, popups included (they live in its overlay).
    QQuickItem *item(const QString &name) { return findItem(view.contentItem(), name); }
    // No input reaches a stack view while a transition runs.
    bool settled(const char *busyProperty = "busy")
    {
        return QTest::qWaitFor([&] { return !view.rootObject()->property(busyProperty).toBool(); }, 5000);
    }
    bool click(const QString &name)
    {
        QQuickItem *target = item(name);
        if (!target || !target->isVisible())
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    QQuickView view;
};

} // namespace vesk::test
