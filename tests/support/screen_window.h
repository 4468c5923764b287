#pragma once

// A screen of the client in a window of the client's size, bound to a
// state-cell container of the test's own: find items by objectName, read
// them, click them and press keys.

#include "core/bridge/provider_scope.h"
#include "core/providers/provider_container.h"

#include <QAccessible>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <algorithm>
#include <functional>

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

// Visible for real: the item and every item above it.
inline int countItems(QQuickItem *root, const QString &name)
{
    if (!root)
        return 0;
    int count = root->objectName() == name && root->isVisible() ? 1 : 0;
    for (QQuickItem *child : root->childItems())
        count += countItems(child, name);
    return count;
}

// How many pixels differ strongly (by more than a quarter of a channel's
// range) between two pictures of the same size: a focus ring or an outline
// appearing, not a ripple fading or text being smoothed.
inline int stronglyChangedPixels(const QImage &before, const QImage &after)
{
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            const QColor a = before.pixelColor(x, y);
            const QColor b = after.pixelColor(x, y);
            if (std::max({qAbs(a.red() - b.red()), qAbs(a.green() - b.green()), qAbs(a.blue() - b.blue())}) > 64)
                ++count;
        }
    }
    return count;
}

inline bool shown(const QQuickItem *item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// The objectNames of visible items in the Tab chain that lack an
// objectName or an accessible name; also counts the items checked.
inline QStringList unnamedInteractiveItems(QQuickItem *root, int *checked = nullptr)
{
    QStringList unnamed;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->isVisible() && item->activeFocusOnTab()) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
            if (item->objectName().isEmpty() || !accessible || accessible->text(QAccessible::Name).isEmpty())
                unnamed << item->objectName() + QLatin1Char('/') + QString::fromLatin1(item->metaObject()->className());
            if (checked)
                ++*checked;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (root)
        walk(root);
    return unnamed;
}

struct ScreenWindow
{
    explicit ScreenWindow(ProviderContainer &container)
    {
#ifdef VESKVPN_QML_IMPORT_DIR
        view.engine()->addImportPath(QStringLiteral(VESKVPN_QML_IMPORT_DIR));
#endif
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        ProviderScope::attach(view.engine(), &container);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(420, 720);
    }

    // `source`: a QML file of the VeskVPN module, relative to the app folder.
    bool load(const QString &source, const QVariantMap &properties = {})
    {
        view.setInitialProperties(properties);
        view.setSource(QUrl(QStringLiteral("qrc:/VeskVPN/") + source));
        if (!view.errors().isEmpty()) {
            for (const auto &error : view.errors())
                qWarning().noquote() << error.toString();
            return false;
        }
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // A screen written in the test itself.
    bool loadQml(const QByteArray &qml)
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
    // A stack view takes no input while a transition runs.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !view.rootObject()->property("busy").toBool(); }, 5000);
    }
    // Visible items of that name (a list may show one server twice).
    int count(const QString &name) { return countItems(view.rootObject(), name); }
    bool visible(const QString &name) { return shown(item(name)); }
    QString text(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    bool click(const QString &name)
    {
        QQuickItem *target = item(name);
        if (!shown(target))
            return false;
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        return true;
    }

    QQuickView view;
};

} // namespace vesk::test
