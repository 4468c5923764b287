#pragma once

#include <QColor>
#include <QString>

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
    // Longest answer shown in full; the rest is cut with an ellipsis.
    static constexpr qsizetype kMaxCharacters = 32000;
};

} // namespace vesk
