#pragma once

#include <QJsonValue>
#include <QPointer>
#include <QQuickWindow>
#include <QString>

class QQuickItem;

namespace vesk {

// Finds, reads and drives the items of one Qt Quick window by objectName, as
// a user at the keyboard and mouse would: clicks and keys go through the
// same path as the window system's own events. Each command returns its
// protocol answer ("ok…" or "error: …", see automation_protocol.h).
class QuickItemDriver
{
public:
    explicit QuickItemDriver(QQuickWindow *window);

    // The first object of that name in the window's item tree (pages of a
    // StackView, popups under the overlay, items of Loaders); a visible one
    // is preferred over a hidden one.
    QObject *find(const QString &name) const;
    bool isShown(QObject *object) const;

    QString exists(const QString &name) const;
    QString visible(const QString &name) const;
    QString get(const QString &name, const QString &property) const;
    QString click(const QString &name);
    QString type(const QString &name, const QString &text);
    QString key(const QString &sequence);
    // Where the keyboard focus is: the focused item's objectName (or, when
    // it has none, the nearest named item around it), its type, whether it
    // is shown and its rectangle in the window.
    QString focus() const;
    QString screenshot(const QString &path);
    // The pointer leaves the window, as it does when the window closes under
    // it: nothing stays hovered once the window shows again.
    void movePointerAway();

    // The property's value as the protocol writes it, or an error answer.
    bool read(const QString &name, const QString &property, QJsonValue *value, QString *problem) const;

private:
    QQuickItem *shownItem(const QString &name, QString *problem) const;
    void sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    QPointer<QQuickWindow> m_window;
};

} // namespace vesk
