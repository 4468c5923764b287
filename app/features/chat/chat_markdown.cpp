#include "chat_markdown.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

namespace vesk {

namespace {

// Images go; links take the colour. Fragments are collected first and
// changed from the last one back, so earlier positions stay valid.
void restyle(QTextDocument &document, const QColor &linkColor)
{
    std::vector<std::pair<int, int>> images;
    std::vector<std::pair<int, int>> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const std::pair<int, int> span {fragment.position(), fragment.length()};
            if (fragment.charFormat().isImageFormat())
                images.push_back(span);
            else if (fragment.charFormat().isAnchor())
                links.push_back(span);
        }
    }
    QTextCharFormat linkFormat;
    linkFormat.setForeground(linkColor);
    linkFormat.setFontUnderline(true);
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(linkFormat);
    }
    for (auto it = images.rbegin(); it != images.rend(); ++it) {
        QTextCursor cursor(&document);
        cursor.setPosition(it->first);
        cursor.setPosition(it->first + it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

} // namespace

QString ChatMarkdown::toHtml(const QString &markdown, const QColor &linkColor)
{
    QString text = markdown;
    if (text.size() > kMaxCharacters)
        text = text.left(kMaxCharacters) + QStringLiteral("\u2026");
    QTextDocument document;
    document.setMarkdown(
        text, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    restyle(document, linkColor);
    QString html = document.toHtml();
    // The document's own default font would override the Text's.
    static const QRegularExpression bodyStyle(QStringLiteral("<body style=\"[^\"]*\">"));
    html.replace(bodyStyle, QStringLiteral("<body>"));
    return html;
}

} // namespace vesk
