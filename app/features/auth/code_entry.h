#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace vesk {

// The digits of a one-time code typed into a row of boxes, one digit a box,
// and which box has the focus. The boxes only show what this holds: every
// edit comes here, and the rules decide what each box keeps.
//
// - A box takes digits only; anything else typed is dropped.
// - A digit typed into a box moves the focus to the next box (the last box
//   keeps it); typed into a box that already holds one, it replaces it.
// - A box that becomes empty moves the focus to the previous box; Backspace
//   in an empty box clears the previous one and moves there.
// - A paste holding a whole code fills every box from the first; a shorter
//   run of digits fills from the box pasted into.
class CodeEntry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList digits READ digits NOTIFY changed)
    Q_PROPERTY(int focusIndex READ focusIndex NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    Q_PROPERTY(bool complete READ complete NOTIFY changed)
    Q_PROPERTY(int length READ length CONSTANT)
public:
    static constexpr int kLength = 4;

    // What an edit leaves: the boxes' digits and the box to focus.
    struct State
    {
        QStringList digits;
        int focus = 0;
        friend bool operator==(const State &, const State &) = default;
    };
    static State empty();
    static State typed(State state, int index, const QString &text);
    static State pasted(State state, int index, const QString &text);
    static State backspaceInEmpty(State state, int index);

    using QObject::QObject;

    QStringList digits() const { return m_state.digits; }
    int focusIndex() const { return m_state.focus; }
    QString code() const { return m_state.digits.join(QString()); }
    bool complete() const { return code().size() == kLength; }
    int length() const { return kLength; }

    // The box `index` now holds `text` (what the user's keystroke made of it).
    Q_INVOKABLE void edit(int index, const QString &text);
    // The clipboard's text pasted into box `index`.
    Q_INVOKABLE void paste(int index);
    Q_INVOKABLE void pasteText(int index, const QString &text);
    Q_INVOKABLE void backspace(int index);
    Q_INVOKABLE void focusBox(int index);
    Q_INVOKABLE void clear();
    // Where the row takes the focus when asked: the first empty box, or the
    // last box when every box holds a digit.
    Q_INVOKABLE int firstEmptyBox() const;

Q_SIGNALS:
    void changed();
    // The last empty box was filled by an edit or a paste.
    void completed();

private:
    void apply(State next);

    State m_state = empty();
};

} // namespace vesk
