/*
 * Converts Markdown into rich text through a temporary QTextDocument. blocks() cuts the source to
 * the limit, walks it line by line and gathers lines until a blank line really ends a block;
 * toHtmlBlocks() then sends each block through toHtml(), which parses it, restyles links, drops
 * images and writes HTML. The functions keep no state between calls apart from compiled patterns.
 */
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
            // An image inside a link carries both formats, so the image test comes first and such
            // a fragment is removed, not restyled.
            if (fragment.charFormat().isImageFormat())
                images.push_back(span);
            else if (fragment.charFormat().isAnchor())
                links.push_back(span);
        }
    }
    QTextCharFormat linkFormat;
    linkFormat.setForeground(linkColor);
    linkFormat.setFontUnderline(true);
    // Links are done before images because merging a format leaves lengths unchanged. Removing
    // images first would shift the stored link positions.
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

QString cut(const QString &markdown)
{
    if (markdown.size() <= ChatMarkdown::kMaxCharacters)
        return markdown;
    // Cutting twice does no harm: 32,001 characters, the ellipsis included, are cut back to the
    // same 32,000 and get the same ellipsis. toHtml() relies on this when it receives a block that
    // blocks() has already cut.
    return markdown.left(ChatMarkdown::kMaxCharacters) + QStringLiteral("\u2026");
}

// Decides whether a line after a blank one still belongs to the block above. "- b", "2. b" and "
// more" do; "3.14" does not, as no space follows its dot, and neither does text with a single
// leading space.
bool continuesBlock(const QString &line)
{
    // A list item, or a line indented under the one before.
    static const QRegularExpression continuation(QStringLiteral("^(\\s*([-*+]|\\d{1,9}[.)])\\s|\\s{2,}\\S|\\t)"));
    return continuation.match(line).hasMatch();
}

bool isFence(const QString &line)
{
    // Trimming lets a fence indented under a list item count as well.
    const QString trimmed = line.trimmed();
    return trimmed.startsWith(QLatin1String("```")) || trimmed.startsWith(QLatin1String("~~~"));
}

} // namespace

QStringList ChatMarkdown::blocks(const QString &markdown)
{
    QStringList blocks;
    QStringList current;
    bool inFence = false;
    bool blankSeen = false;
    const auto close = [&] {
        // Blank lines were added before it was known whether the block goes on, so those left at
        // its end are dropped here. Text of nothing but blank lines therefore yields no block.
        while (!current.isEmpty() && current.constLast().trimmed().isEmpty())
            current.removeLast();
        if (!current.isEmpty())
            blocks << current.join(QLatin1Char('\n'));
        current.clear();
    };
    for (const QString &line : cut(markdown).split(QLatin1Char('\n'))) {
        // A blank line only marks a possible end; the next line with text decides. "a", blank, "b"
        // becomes two blocks, while "- a", blank, "- b" stays one. Inside a fence, blank lines
        // fall through and are kept as code.
        if (!inFence && line.trimmed().isEmpty()) {
            blankSeen = true;
            current << line;
            continue;
        }
        if (!inFence && blankSeen && !continuesBlock(line))
            close();
        // The split test above uses the fence state from before this line, so an opening fence
        // after a blank line starts a new block and a closing one stays with its code.
        blankSeen = false;
        if (isFence(line))
            inFence = !inFence;
        current << line;
    }
    close();
    return blocks;
}

QStringList ChatMarkdown::toHtmlBlocks(const QString &markdown, const QColor &linkColor)
{
    QStringList html;
    for (const QString &block : blocks(markdown))
        html << toHtml(block, linkColor);
    return html;
}

QString ChatMarkdown::toHtml(const QString &markdown, const QColor &linkColor)
{
    const QString text = cut(markdown);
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
