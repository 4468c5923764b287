#include "code_entry.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>

namespace vesk {

namespace {

QString digitsOf(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        // ASCII digits only: other scripts' digits are not what the backend reads.
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

bool validIndex(int index)
{
    return index >= 0 && index < CodeEntry::kLength;
}

// Digits placed from box `from` on; the focus goes to the box after the
// last one written, or stays on the last box.
CodeEntry::State spread(CodeEntry::State state, int from, const QString &digits)
{
    int box = from;
    for (const QChar digit : digits) {
        if (box >= CodeEntry::kLength)
            break;
        state.digits[box++] = digit;
    }
    state.focus = std::min(box, CodeEntry::kLength - 1);
    return state;
}

} // namespace

CodeEntry::State CodeEntry::empty()
{
    return State {QStringList(kLength, QString()), 0};
}

CodeEntry::State CodeEntry::typed(State state, int index, const QString &text)
{
    if (!validIndex(index))
        return state;
    const QString digits = digitsOf(text);
    const QString before = state.digits[index];
    if (digits.isEmpty()) {
        state.digits[index].clear();
        // Only a box that was emptied moves back; a rejected letter in an
        // empty box leaves the focus where it is.
        state.focus = !before.isEmpty() && index > 0 ? index - 1 : index;
        return state;
    }
    if (digits.size() == 1) {
        state.digits[index] = digits;
        state.focus = std::min(index + 1, kLength - 1);
        return state;
    }
    // Typed into a full box: the box held one digit and now holds two; the
    // one that is new wins.
    if (digits.size() == 2 && !before.isEmpty() && digits.contains(before)) {
        state.digits[index] = digits.startsWith(before) ? digits.mid(1) : digits.left(1);
        state.focus = std::min(index + 1, kLength - 1);
        return state;
    }
    return pasted(std::move(state), index, digits);
}

CodeEntry::State CodeEntry::pasted(State state, int index, const QString &text)
{
    if (!validIndex(index))
        return state;
    const QString digits = digitsOf(text);
    if (digits.isEmpty())
        return state;
    if (digits.size() >= kLength)
        return spread(empty(), 0, digits.left(kLength));
    return spread(std::move(state), index, digits);
}

CodeEntry::State CodeEntry::backspaceInEmpty(State state, int index)
{
    if (!validIndex(index) || index == 0 || !state.digits[index].isEmpty())
        return state;
    state.digits[index - 1].clear();
    state.focus = index - 1;
    return state;
}

void CodeEntry::edit(int index, const QString &text)
{
    apply(typed(m_state, index, text));
}

void CodeEntry::paste(int index)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    pasteText(index, clipboard ? clipboard->text() : QString());
}

void CodeEntry::pasteText(int index, const QString &text)
{
    apply(pasted(m_state, index, text));
}

void CodeEntry::backspace(int index)
{
    apply(backspaceInEmpty(m_state, index));
}

void CodeEntry::focusBox(int index)
{
    if (!validIndex(index) || index == m_state.focus)
        return;
    m_state.focus = index;
    Q_EMIT changed();
}

void CodeEntry::clear()
{
    apply(empty());
}

int CodeEntry::firstEmptyBox() const
{
    const qsizetype empty = m_state.digits.indexOf(QString());
    return empty < 0 ? kLength - 1 : int(empty);
}

void CodeEntry::apply(State next)
{
    const bool wasComplete = complete();
    m_state = std::move(next);
    // Always: a box that was refused a character must show its old text again.
    Q_EMIT changed();
    if (!wasComplete && complete())
        Q_EMIT completed();
}

} // namespace vesk
