#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

namespace vesk {

// The assistant's Markdown as rich text a Text item can show safely: raw
// HTML is taken as text, images are dropped (nothing is fetched or read to
// show an answer), and links take the given colour. The Text's own font and
// colour apply to the rest.
class ChatMarkdown
{
public:
    ChatMarkdown() = delete;

    static QString toHtml(const QString &markdown, const QColor &linkColor);
    // The answer as its top-level blocks (paragraphs, headings, whole lists,
    // whole code blocks, quotes), each as rich text: a long answer is shown a
    // few blocks a frame instead of being laid out in one.
    static QStringList toHtmlBlocks(const QString &markdown, const QColor &linkColor);
    // The Markdown source split where a blank line ends a block, never
    // inside a fenced code block or between the items of one list.
    static QStringList blocks(const QString &markdown);
    // Longest answer shown in full; the rest is cut with an ellipsis.
    static constexpr qsizetype kMaxCharacters = 32000;
};

} // namespace vesk
