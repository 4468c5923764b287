/*
 * Finds items of a Qt Quick window by object name, reads their properties as JSON and sends them
 * mouse and key events as the window system would. Most commands go through find(); click() and
 * type() add the checks of shownItem(), and read() serves both get() and the server's waiting
 * command. Input goes through the application's normal event handling, so it can close the window
 * or destroy items, and the window is checked again between events. Public commands answer with a
 * protocol line, while read() and the private helpers report a problem as text.
 */
#include "quick_item_driver.h"

#include "core/desktop/automation_protocol.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJSValue>
#include <QJsonObject>
#include <QKeySequence>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QSaveFile>
#include <QSet>
#include <QSizeF>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <vector>

// Exported by Qt Gui for its test library: they hand an event to the
// application as the window system would (shortcuts, focus, double clicks).
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow *window, const QPointF &local, const QPointF &global,
    Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *window, QEvent::Type type, int key, Qt::KeyboardModifiers mods,
    const QString &text, bool autorep, ushort count);
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *object, ulong timestamp, int key, Qt::KeyboardModifiers mods,
    const QString &text, bool autorep, ushort count);

namespace vesk {

namespace {

// Scrolls every scrolling view around `item` so that the item is in its
// view, as a user scrolls to a row before pressing it.
void scrollIntoView(QQuickItem *item)
{
    // Goes from the innermost view outwards, and each step maps the item afresh, so an outer view
    // works with the place the inner one has just scrolled it to.
    for (QQuickItem *view = item->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto *content = view->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        // In the content's own coordinates, where the visible part runs from contentY to contentY
        // plus the height.
        const QRectF box = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
        const qreal height = view->height();
        const qreal top = view->property("contentY").toReal();
        // Moves no further than needed. With height 400 and contentY 0, a row from 500 to 540
        // gives 140, which puts it at the lower edge. For an item taller than the view, say 100 to
        // 700, the first step gives 300 and the second pulls it back to 100, so its top shows.
        qreal y = top;
        if (box.bottom() > top + height)
            y = box.bottom() - height;
        if (box.top() < y)
            y = box.top();
        const qreal origin = view->property("originY").toReal();
        // The max keeps the upper bound from falling below the origin when the content is shorter
        // than the view, as std::clamp requires; such a view goes to its origin.
        const qreal last = origin + std::max<qreal>(0, view->property("contentHeight").toReal() - height);
        y = std::clamp(y, origin, last);
        if (!qFuzzyCompare(y, top))
            view->setProperty("contentY", y);
    }
}

using automation::error;
using automation::ok;

// Event times as a window system gives them: growing, in milliseconds.
int eventTime()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return int(clock.elapsed());
}

// No value means that there is no JSON form, which differs from a JSON null: that one stands for
// an unset variant or a null pointer and is a proper answer.
std::optional<QJsonValue> toJson(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QJsonValue(QJsonValue::Null);
    case QMetaType::QColor:
        return value.value<QColor>().name(QColor::HexArgb);
    case QMetaType::QUrl:
        return value.toUrl().toString();
    case QMetaType::QPoint:
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return QJsonObject {{QStringLiteral("x"), p.x()}, {QStringLiteral("y"), p.y()}};
    }
    case QMetaType::QSize:
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        return QJsonObject {{QStringLiteral("width"), s.width()}, {QStringLiteral("height"), s.height()}};
    }
    case QMetaType::QRect:
    case QMetaType::QRectF: {
        const QRectF r = value.toRectF();
        return QJsonObject {{QStringLiteral("x"), r.x()}, {QStringLiteral("y"), r.y()},
            {QStringLiteral("width"), r.width()}, {QStringLiteral("height"), r.height()}};
    }
    default:
        break;
    }
    // Script values are unwrapped and converted again, so a colour or a point inside one gets the
    // same form as a plain property.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return toJson(value.value<QJSValue>().toVariant());
    if (value.metaType().flags() & QMetaType::IsEnumeration)
        return value.toInt();
    // An object is told by its objectName, which is empty when it has none.
    if (value.metaType().flags() & QMetaType::PointerToQObject) {
        const QObject *object = value.value<QObject *>();
        return object ? QJsonValue(object->objectName()) : QJsonValue(QJsonValue::Null);
    }
    const QJsonValue json = QJsonValue::fromVariant(value);
    // Qt gives null for a type it cannot convert, so null from a variant that is not null itself
    // means the conversion failed.
    if (json.isNull() && !value.isNull())
        return std::nullopt;
    return json;
}

// What a key press of the sequence types, as a keyboard would report it.
QString keyText(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("\r");
    case Qt::Key_Tab:
        return QStringLiteral("\t");
    case Qt::Key_Backspace:
        return QStringLiteral("\b");
    case Qt::Key_Escape:
        return QString(QChar(0x1b));
    default:
        break;
    }
    // With these modifiers the press carries no text, so Ctrl+A acts as a shortcut and does not
    // type an "a".
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return {};
    // In this range key codes equal character codes, and letters have the upper-case one. Key_A is
    // 0x41, so it gives "a" without Shift and "A" with it.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        const QChar c(key);
        return QString(modifiers & Qt::ShiftModifier ? c.toUpper() : c.toLower());
    }
    return {};
}

} // namespace

QuickItemDriver::QuickItemDriver(QQuickWindow *window) : m_window(window)
{
}

// Walks the object tree depth first and returns the first shown match at once. A hidden match is
// only remembered, so a copy of a screen that is still loaded but hidden does not mask the visible
// one. An empty name is refused, as it would match any unnamed object.
QObject *QuickItemDriver::find(const QString &name) const
{
    if (!m_window || name.isEmpty())
        return nullptr;
    QObject *hidden = nullptr;
    // An object can be reached both as a visual child and as a QObject child; this keeps it from
    // being walked twice.
    QSet<QObject *> seen;
    std::vector<QObject *> todo {m_window->contentItem()};
    while (!todo.empty()) {
        QObject *object = todo.back();
        todo.pop_back();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (object->objectName() == name) {
            if (isShown(object))
                return object;
            if (!hidden)
                hidden = object;
        }
        // Pushed in reverse so the walk visits children in their order.
        QList<QObject *> next;
        // Visual children and owned objects can differ, so both are followed: the second list also
        // brings in objects that are not items, such as popups.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            for (QQuickItem *child : item->childItems())
                next.append(child);
        }
        next.append(object->children());
        // A closed popup keeps its content away from the overlay.
        if (!qobject_cast<QQuickItem *>(object))
            next.append(object->property("contentItem").value<QQuickItem *>());
        for (auto it = next.crbegin(); it != next.crend(); ++it)
            todo.push_back(*it);
    }
    return hidden;
}

// An item's isVisible() takes its ancestors into account, but not whether it is scrolled or
// clipped out of sight. Objects that are not items go by their "visible" property, and one without
// it counts as hidden.
bool QuickItemDriver::isShown(QObject *object) const
{
    if (!m_window || !m_window->isVisible() || !object)
        return false;
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return item->window() == m_window && item->isVisible() && item->width() > 0 && item->height() > 0;
    return object->property("visible").toBool();
}

QString QuickItemDriver::exists(const QString &name) const
{
    return ok(find(name) != nullptr);
}

QString QuickItemDriver::visible(const QString &name) const
{
    QObject *object = find(name);
    if (!object)
        return error(QStringLiteral("no item named ") + name);
    return ok(isShown(object));
}

// On success only *value is written, on failure only *problem.
bool QuickItemDriver::read(const QString &name, const QString &property, QJsonValue *value, QString *problem) const
{
    QObject *object = find(name);
    if (!object) {
        *problem = QStringLiteral("no item named ") + name;
        return false;
    }
    // Reading an undeclared property would give an unset variant, which toJson() turns into null,
    // so a misspelt name would look like a real value.
    if (object->metaObject()->indexOfProperty(property.toUtf8().constData()) < 0) {
        *problem = QStringLiteral("%1 has no property %2").arg(name, property);
        return false;
    }
    const std::optional<QJsonValue> json = toJson(object->property(property.toUtf8().constData()));
    if (!json) {
        *problem = QStringLiteral("%1.%2 has no JSON form").arg(name, property);
        return false;
    }
    *value = *json;
    return true;
}

QString QuickItemDriver::get(const QString &name, const QString &property) const
{
    QJsonValue value;
    QString problem;
    if (!read(name, property, &value, &problem))
        return error(problem);
    return ok(value);
}

QQuickItem *QuickItemDriver::shownItem(const QString &name, QString *problem) const
{
    QObject *object = find(name);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!object)
        *problem = QStringLiteral("no item named ") + name;
    else if (!item)
        *problem = name + QStringLiteral(" is not an item");
    else if (!isShown(item))
        *problem = name + QStringLiteral(" is not visible");
    else if (!item->isEnabled())
        *problem = name + QStringLiteral(" is disabled");
    else
        return item;
    return nullptr;
}

QString QuickItemDriver::click(const QString &name)
{
    QString problem;
    QQuickItem *item = shownItem(name, &problem);
    if (!item)
        return error(problem);
    // Must come before the centre is worked out, since scrolling moves the item within the window.
    scrollIntoView(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // Scrolling cannot help an item outside every scrolling view, and a press beyond the window's
    // edge would miss it.
    if (!QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(centre))
        return error(name + QStringLiteral(" is outside the window"));
    const QPointF global = m_window->mapToGlobal(centre);
    QPointer<QQuickWindow> window = m_window;
    // The pointer moves there first, so hover handling sees it arrive before the press. The events
    // go to the window at that point, so something lying over the item gets them instead, and "ok"
    // means only that they were sent.
    qt_handleMouseEvent(
        window, centre, global, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, eventTime());
    // The press may close the window or destroy the item.
    if (window)
        qt_handleMouseEvent(window, centre, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
            Qt::NoModifier, eventTime());
    if (window)
        qt_handleMouseEvent(window, centre, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
            Qt::NoModifier, eventTime());
    return ok();
}

void QuickItemDriver::movePointerAway()
{
    if (!m_window)
        return;
    // One pixel beyond the top left corner, so that whatever was hovered there is left.
    const QPointF outside(-1, -1);
    qt_handleMouseEvent(m_window, outside, m_window->mapToGlobal(outside), Qt::NoButton, Qt::NoButton,
        QEvent::MouseMove, Qt::NoModifier, eventTime());
}

void QuickItemDriver::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    if (!m_window)
        return;
    // A shortcut (a popup's Escape, a Shortcut item) takes the press first.
    if (!qt_sendShortcutOverrideEvent(m_window, ulong(eventTime()), key, modifiers, text, false, 1))
        qt_handleKeyEvent(m_window, QEvent::KeyPress, key, modifiers, text, false, 1);
    // Checked again because the press may have closed the window. The release follows even when a
    // shortcut took the press.
    if (m_window)
        qt_handleKeyEvent(m_window, QEvent::KeyRelease, key, modifiers, text, false, 1);
}

// Sends the characters one by one as key presses to whatever has the focus, and removes no text
// already there.
QString QuickItemDriver::type(const QString &name, const QString &text)
{
    QString problem;
    QQuickItem *item = shownItem(name, &problem);
    if (!item)
        return error(problem);
    m_window->requestActivate();
    item->forceActiveFocus(Qt::OtherFocusReason);
    // The focus may land on a child, as with a control that wraps a text input, so an item inside
    // the named one is accepted too.
    QQuickItem *focused = m_window->activeFocusItem();
    if (!focused || (focused != item && !item->isAncestorOf(focused)))
        return error(name + QStringLiteral(" does not take the keyboard"));
    // Going by code points sends a character outside the basic plane, stored as two UTF-16 units,
    // as one key event.
    for (const uint codePoint : text.toUcs4()) {
        const char32_t character = codePoint;
        const QString typed = QString::fromUcs4(&character, 1);
        // Latin-1 keys have their upper-case character's code; others none.
        const int key = codePoint < 0x100 ? int(QChar(codePoint).toUpper().unicode()) : int(Qt::Key_unknown);
        // No Shift is reported even for capitals: "a" and "A" both go out with key 0x41, and the
        // text alone carries the case.
        sendKey(key, Qt::NoModifier, typed);
    }
    return ok();
}

QString QuickItemDriver::key(const QString &sequence)
{
    const QKeySequence keys = QKeySequence::fromString(sequence, QKeySequence::PortableText);
    // "Ctrl+K, Ctrl+C" parses as two combinations and is refused, as is text that yields none.
    if (keys.count() != 1 || keys[0].key() == Qt::Key_unknown)
        return error(QStringLiteral("not one key: ") + sequence);
    if (!m_window || !m_window->isVisible())
        return error(QStringLiteral("the window is hidden"));
    const QKeyCombination combination = keys[0];
    sendKey(combination.key(), combination.keyboardModifiers(),
        keyText(combination.key(), combination.keyboardModifiers()));
    return ok();
}

QString QuickItemDriver::focus() const
{
    if (!m_window)
        return error(QStringLiteral("the window is gone"));
    QQuickItem *item = m_window->activeFocusItem();
    // Having no focused item is a normal answer, not an error.
    if (!item)
        return ok(QJsonValue(QJsonValue::Null));
    QString name;
    // Takes the nearest name at or above the focused item, because the inner part of a control is
    // often unnamed; "own" tells whether the item itself bears that name.
    for (QQuickItem *around = item; around && name.isEmpty(); around = around->parentItem())
        name = around->objectName();
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return ok(QJsonObject {{QStringLiteral("name"), name}, {QStringLiteral("own"), item->objectName() == name},
        {QStringLiteral("type"), QString::fromLatin1(item->metaObject()->className())},
        {QStringLiteral("shown"), isShown(item)},
        {QStringLiteral("rect"),
            QJsonObject {{QStringLiteral("x"), box.x()}, {QStringLiteral("y"), box.y()},
                {QStringLiteral("width"), box.width()}, {QStringLiteral("height"), box.height()}}}});
}

QString QuickItemDriver::screenshot(const QString &path)
{
    const QFileInfo target(path);
    if (!target.isAbsolute())
        return error(QStringLiteral("not an absolute path: ") + path);
    // A link put in its place must not redirect the write.
    if (target.isSymLink())
        return error(QStringLiteral("a symbolic link is in the way: ") + path);
    if (target.exists() && !target.isFile())
        return error(QStringLiteral("not a file: ") + path);
    if (!m_window)
        return error(QStringLiteral("the window is gone"));
    // Grabbed before the file is opened, so a failed grab leaves an existing picture as it was.
    const QImage image = m_window->grabWindow();
    if (image.isNull())
        return error(QStringLiteral("the window could not be grabbed"));
    // Written beside the target and renamed over it: a reader never sees
    // half an image.
    QSaveFile file(path);
    // The steps stop at the first failure. Without a commit QSaveFile discards what it wrote, and
    // the old file stays.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit())
        return error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return ok();
}

} // namespace vesk
