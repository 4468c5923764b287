#pragma once

// What a screen reader hears from a notification item: its name, each time
// it comes into view (Orca speaks a notification as it shows).

#include <QAccessible>
#include <QObject>
#include <QQuickItem>
#include <QStringList>

namespace vesk::test {

class Announcements
{
public:
    explicit Announcements(QQuickItem *item)
        : m_item(item), m_accessible(item ? QAccessible::queryAccessibleInterface(item) : nullptr)
    {
        if (!isNotification())
            return;
        QObject::connect(m_item, &QQuickItem::visibleChanged, &m_context, [this] {
            if (m_item->isVisible())
                heard << m_accessible->text(QAccessible::Name);
        });
    }

    bool isNotification() const { return m_accessible && m_accessible->role() == QAccessible::Notification; }

    QStringList heard;

private:
    QQuickItem *m_item;
    QAccessibleInterface *m_accessible;
    QObject m_context; // ends the listening with this object
};

} // namespace vesk::test
