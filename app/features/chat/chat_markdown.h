#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

// The assistant's Markdown as rich text a Text item can show safely, in one
// pass over the answer (time and size grow with its length, whatever it
// holds). Every character of the answer is escaped: raw HTML shows as
// text, images as their description (nothing is fetched or read to show an
// answer), and only web and mail links become links. No colour or font is
// set: the Text's own apply, and links take theirs from a style sheet the
// chat bubble puts before each piece.
class ChatMarkdown
{
public:
    ChatMarkdown() = delete;

    // The answer as pieces of rich text of bounded size (whole paragraphs,
    // headings, lists, code blocks and quotes, a long one cut in several),
    // so that a long answer is laid out a few pieces a frame instead of in
    // one. An answer over kMaxCharacters is cut there and ends with a note.
    static QStringList toHtmlBlocks(const QString &markdown);
    // The same pieces as one text.
    static QString toHtml(const QString &markdown);

    // Longest answer shown; the rest is left out with a note.
    static constexpr qsizetype kMaxCharacters = 32000;
    // About the most Markdown one piece is made of.
    static constexpr qsizetype kPieceCharacters = 2000;
    // Lists and quotes deeper than this go on at this depth.
    static constexpr int kMaxDepth = 4;
};

} // namespace vesk
