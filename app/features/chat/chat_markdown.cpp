/*
 * Turns a Markdown answer into pieces of HTML for Qt's rich text. toHtmlBlocks cuts the input to a
 * maximum length and splits it into lines, BlockRenderer groups the lines into blocks, and an
 * InlineRenderer for each stretch of text handles emphasis, code and links. Text from the answer
 * is escaped on its way out, so the tags in the result are those written here. Lines and parts are
 * views into strings held further up, which must stay alive while they are used. Size, depth and
 * emphasis limits keep the work and the pieces bounded.
 */
#include "chat_markdown.h"

#include "core/services/url_launcher.h"

#include <QCoreApplication>
#include <QHash>
#include <QUrl>

#include <optional>
#include <vector>

namespace vesk {

namespace {

// Longest link target read; anything longer is text.
constexpr qsizetype kMaxUrl = 2048;
// Emphasis open at once in one paragraph; more openers are text.
constexpr std::size_t kMaxOpenEmphasis = 16;

// The double quote is escaped as well because the same helper fills href attributes, which are
// written in double quotes.
void escapeInto(QString &out, QStringView text)
{
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        // A NUL character becomes U+FFFD instead of reaching the rich text.
        case 0:
            out += QChar(QChar::ReplacementCharacter);
            break;
        default:
            out += c;
        }
    }
}

QString escaped(QStringView text)
{
    QString out;
    escapeInto(out, text);
    return out;
}

// The characters a backslash can escape: "\*" gives "*", while "\d" keeps its backslash.
bool isAsciiPunctuation(QChar c)
{
    return QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
}

bool isLinkTarget(QStringView target)
{
    // StrictMode makes a malformed address invalid, where the tolerant mode would try to repair
    // it.
    return UrlLauncher::isLaunchable(QUrl(target.toString(), QUrl::StrictMode));
}

// Cut after at most `limit` characters, never inside a surrogate pair.
qsizetype safeCut(QStringView text, qsizetype limit)
{
    if (text.size() <= limit)
        return text.size();
    // With limit 5 and an emoji at units 4 and 5, unit 4 is a high surrogate, so the cut moves to
    // 4 and the pair stays whole. The limit must be at least 1 when the text is longer than it.
    return text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

// One paragraph's inline Markdown (emphasis, code, links) as rich text. Every
// delimiter is looked at a bounded number of times: code spans find their
// closing run through an index of runs by length, links their closing
// bracket through brackets paired in advance, so that no opener ever
// rescans the text after it.
class InlineRenderer
{
public:
    // Keeps a view, so the characters must outlive the renderer. The index has to exist before
    // render(), because link() and codeCloser() read it.
    explicit InlineRenderer(QStringView text) : m_text(text) { index(); }

    QString render() { return renderRange(0, m_text.size(), true); }

private:
    // An emphasis opener still waiting for its closer. It names its piece by position, not by
    // pointer, because the vector of pieces may reallocate as it grows.
    struct Open
    {
        QString delimiter;
        std::size_t piece;
    };

    // Pairs brackets with a stack and records the backtick runs, all in one pass. In "[a [b] c]"
    // the inner bracket at 3 pairs with 5 and the outer one at 0 with 8; a bracket without a
    // partner keeps -1.
    void index()
    {
        m_match.assign(std::size_t(m_text.size()), -1);
        std::vector<qsizetype> brackets;
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            const QChar c = m_text.at(i);
            if (c == u'\\') {
                // Skips the escaped character, so that "\[" is not paired and an escaped backtick
                // does not start a run.
                ++i;
            } else if (c == u'[') {
                brackets.push_back(i);
            } else if (c == u']' && !brackets.empty()) {
                m_match[std::size_t(brackets.back())] = i;
                brackets.pop_back();
            } else if (c == u'`') {
                const qsizetype n = runLength(i, m_text.size());
                m_runs[n].push_back(i);
                // One less than the run, since the loop adds the last step itself.
                i += n - 1;
            }
        }
    }

    qsizetype runLength(qsizetype i, qsizetype to) const
    {
        qsizetype j = i;
        while (j < to && m_text.at(j) == m_text.at(i))
            ++j;
        return j - i;
    }

    // The next run of exactly `n` backticks after `i`, inside the range.
    std::optional<qsizetype> codeCloser(qsizetype i, qsizetype n, qsizetype to)
    {
        // In "``a`b``" the opener at 0 has length 2, so the single backtick at 3 is not considered
        // and the run at 5 closes it.
        const auto runs = m_runs.find(n);
        if (runs == m_runs.end())
            return std::nullopt;
        // The cursor only moves forward, so all the searches for one length together pass over its
        // runs once. This needs openers to be asked for in rising order, which holds because
        // link() renders a label only after it has accepted the whole link.
        std::size_t &cursor = m_cursor[n];
        while (cursor < runs->size() && runs->at(cursor) <= i)
            ++cursor;
        // A run beyond the range is not taken and the cursor stays on it, so it can still serve a
        // later opener.
        if (cursor < runs->size() && runs->at(cursor) + n <= to)
            return runs->at(cursor);
        return std::nullopt;
    }

    // Three marks open bold and then italic; closeTag ends them in reverse order, so the tags nest
    // properly.
    static QString openTag(QStringView delimiter)
    {
        if (delimiter.startsWith(u'~'))
            return QStringLiteral("<s>");
        return delimiter.size() == 1 ? QStringLiteral("<i>")
                                     : (delimiter.size() == 2 ? QStringLiteral("<b>") : QStringLiteral("<b><i>"));
    }

    static QString closeTag(QStringView delimiter)
    {
        if (delimiter.startsWith(u'~'))
            return QStringLiteral("</s>");
        return delimiter.size() == 1 ? QStringLiteral("</i>")
                                     : (delimiter.size() == 2 ? QStringLiteral("</b>") : QStringLiteral("</i></b>"));
    }

    // A run of *, _ or ~ at `i`: opens or closes emphasis, or is text.
    qsizetype emphasis(qsizetype i, qsizetype from, qsizetype to, std::vector<QString> &pieces, std::vector<Open> &open)
    {
        const QChar c = m_text.at(i);
        const qsizetype n = runLength(i, to);
        // The edges of the range count as spaces, so a run at the very start cannot close and one
        // at the very end cannot open.
        const QChar before = i > from ? m_text.at(i - 1) : QChar(u' ');
        const QChar after = i + n < to ? m_text.at(i + n) : QChar(u' ');
        // A run may pass both tests, as in "a*b*c"; closing is then tried first.
        bool canOpen = !after.isSpace();
        bool canClose = !before.isSpace();
        if (c == u'_') {
            // snake_case stays as it is.
            canOpen = canOpen && !before.isLetterOrNumber();
            canClose = canClose && !after.isLetterOrNumber();
        }
        // Strikethrough takes exactly two tildes, the other marks one to three; "****" is text.
        const bool valid = c == u'~' ? n == 2 : n <= 3;
        const QString delimiter = m_text.sliced(i, n).toString();
        if (valid && canClose) {
            // Searches from the innermost opener outwards for the same mark in the same length, so
            // "**" is not closed by "*".
            for (std::size_t k = open.size(); k-- > 0;) {
                if (open[k].delimiter != delimiter)
                    continue;
                // Openers inside that never closed are text.
                for (std::size_t j = k + 1; j < open.size(); ++j)
                    pieces[open[j].piece] = escaped(open[j].delimiter);
                // In "*a **b*" the last star matches the first opener. The "**" in between is
                // turned back into text, and the result is "<i>a **b</i>". Dropping level k and
                // those above it keeps the tags from crossing.
                open.resize(k);
                pieces.back() += closeTag(delimiter);
                return i + n;
            }
        }
        // The cap also bounds the search above, which walks the list of openers for every run that
        // could close.
        if (valid && canOpen && open.size() < kMaxOpenEmphasis) {
            // The tag gets a piece to itself and the following text a new one, so the tag can
            // still be replaced by its delimiter if no closer turns up.
            pieces.push_back(openTag(delimiter));
            open.push_back({delimiter, pieces.size() - 1});
            pieces.emplace_back();
            return i + n;
        }
        escapeInto(pieces.back(), delimiter);
        return i + n;
    }

    // [text](target) or ![description](target) at `i`; nullopt when it is not one.
    std::optional<qsizetype> link(qsizetype i, qsizetype to, bool links, QString &out)
    {
        const bool image = m_text.at(i) == u'!';
        const qsizetype open = image ? i + 1 : i;
        if (open >= to || m_text.at(open) != u'[')
            return std::nullopt;
        // The partner was found over the whole text, so it may lie beyond this range; the next
        // test refuses that.
        const qsizetype close = m_match[std::size_t(open)];
        if (close < 0 || close + 1 >= to || m_text.at(close + 1) != u'(')
            return std::nullopt;
        const qsizetype start = close + 2;
        // The limit covers everything up to the closing parenthesis, title included, so a failed
        // attempt reads at most kMaxUrl characters.
        const qsizetype limit = qMin(to, start + kMaxUrl);
        // Parentheses inside the target pair up, as in wiki addresses.
        qsizetype end = start;
        // For "x_(y))" the first ")" brings the depth back from 1 to 0, and the second meets 0 and
        // ends the target, leaving "x_(y)".
        int depth = 0;
        for (; end < limit && !m_text.at(end).isSpace() && m_text.at(end) != u'<'; ++end) {
            if (m_text.at(end) == u'(')
                ++depth;
            else if (m_text.at(end) == u')' && depth-- == 0)
                break;
        }
        // From here last moves on over the title while end stays at the end of the target.
        qsizetype last = end;
        // An optional title: ignored.
        if (last < limit && m_text.at(last) == u' ') {
            while (last < limit && m_text.at(last) == u' ')
                ++last;
            // A title is read only in double quotes and on one line.
            if (last < limit && m_text.at(last) == u'"') {
                ++last;
                while (last < limit && m_text.at(last) != u'"' && m_text.at(last) != u'\n')
                    ++last;
                if (last < limit && m_text.at(last) == u'"')
                    ++last;
                while (last < limit && m_text.at(last) == u' ')
                    ++last;
            }
        }
        // Nothing has been written to out yet, so the caller can put the first character down as
        // text and go on right after it.
        if (last >= limit || m_text.at(last) != u')')
            return std::nullopt;
        const QStringView target = m_text.sliced(start, end - start);
        // An image is never fetched: its description stands in its place;
        // a target that is not a web or mail address is left out.
        const QString label = renderRange(open + 1, close, false);
        // The label was rendered with links switched off, so no anchor can end up inside this one.
        if (!image && links && isLinkTarget(target))
            out += QStringLiteral("<a href=\"") + escaped(target) + QStringLiteral("\">") + label
                + QStringLiteral("</a>");
        else
            out += label;
        return last + 1;
    }

    // <https://…> at `i`.
    std::optional<qsizetype> autolink(qsizetype i, qsizetype to, QString &out)
    {
        const qsizetype limit = qMin(to, i + 1 + kMaxUrl);
        qsizetype end = i + 1;
        while (end < limit && m_text.at(end) != u'>' && m_text.at(end) != u'<' && !m_text.at(end).isSpace())
            ++end;
        // When nullopt comes back, the caller writes the "<" as "&lt;" and the rest is read as
        // ordinary text.
        if (end >= limit || m_text.at(end) != u'>')
            return std::nullopt;
        const QStringView target = m_text.sliced(i + 1, end - i - 1);
        if (!isLinkTarget(target))
            return std::nullopt;
        out += QStringLiteral("<a href=\"") + escaped(target) + QStringLiteral("\">") + escaped(target)
            + QStringLiteral("</a>");
        return end + 1;
    }

    // A bare http(s) address at `i`; what it consumed, linked or not.
    qsizetype bareUrl(qsizetype i, qsizetype to, QString &out)
    {
        qsizetype end = i;
        while (end < to && !m_text.at(end).isSpace() && m_text.at(end) != u'<')
            ++end;
        // An overlong address is consumed whole as text; advancing by one character would only
        // scan its tail again.
        if (end - i > kMaxUrl) {
            escapeInto(out, m_text.sliced(i, end - i));
            return end;
        }
        // Punctuation at the end most likely belongs to the sentence. For an address followed by
        // ")." both characters drop off and are read next as ordinary text.
        while (end > i && QStringView(u".,:;!?'\")*_~").contains(m_text.at(end - 1)))
            --end;
        const QStringView target = m_text.sliced(i, end - i);
        if (isLinkTarget(target))
            out += QStringLiteral("<a href=\"") + escaped(target) + QStringLiteral("\">") + escaped(target)
                + QStringLiteral("</a>");
        else
            escapeInto(out, target);
        // Returns at least one character of progress, which the loop in renderRange depends on.
        return qMax(end, i + 1);
    }

    bool startsUrl(qsizetype i, qsizetype from, qsizetype to) const
    {
        // An address must not begin in the middle of a word.
        if (i > from && m_text.at(i - 1).isLetterOrNumber())
            return false;
        // Eight characters are enough for the longer of the two prefixes.
        const QStringView rest = m_text.sliced(i, qMin<qsizetype>(8, to - i));
        return rest.startsWith(u"https://", Qt::CaseInsensitive) || rest.startsWith(u"http://", Qt::CaseInsensitive);
    }

    QString renderRange(qsizetype from, qsizetype to, bool links)
    {
        // Pieces and openers belong to this one range, so emphasis begun outside a link's label
        // cannot be closed inside it, nor the other way round.
        std::vector<QString> pieces(1);
        std::vector<Open> open;
        qsizetype i = from;
        while (i < to) {
            const QChar c = m_text.at(i);
            if (c == u'\\' && i + 1 < to && isAsciiPunctuation(m_text.at(i + 1))) {
                // Written straight out as text, so an escaped mark does not reach the branches
                // below.
                escapeInto(pieces.back(), m_text.sliced(i + 1, 1));
                i += 2;
            } else if (c == u'\\' && i + 1 < to && m_text.at(i + 1) == u'\n') {
                pieces.back() += u"<br>";
                i += 2;
            } else if (c == u'\n') {
                // Two spaces at the end of a line break it; else a space.
                const bool hard = i - from >= 2 && m_text.at(i - 1) == u' ' && m_text.at(i - 2) == u' ';
                pieces.back() += hard ? QStringLiteral("<br>") : QStringLiteral(" ");
                ++i;
            } else if (c == u'`') {
                const qsizetype n = runLength(i, to);
                if (const auto close = codeCloser(i, n, to)) {
                    QString code = m_text.sliced(i + n, *close - i - n).toString();
                    code.replace(u'\n', u' ');
                    // One space comes off each end, which lets a span show backticks at its edges:
                    // " `a` " becomes "`a`". A span of two spaces is left alone.
                    if (code.size() > 2 && code.startsWith(u' ') && code.endsWith(u' '))
                        code = code.sliced(1, code.size() - 2);
                    // The content is only escaped, so emphasis marks and brackets inside code stay
                    // literal.
                    pieces.back() += QStringLiteral("<code>") + escaped(code) + QStringLiteral("</code>");
                    i = *close + n;
                } else {
                    // Without a closer the whole run is text; taking it one backtick at a time
                    // could match shorter runs by mistake.
                    escapeInto(pieces.back(), m_text.sliced(i, n));
                    i += n;
                }
            } else if (c == u'*' || c == u'_' || c == u'~') {
                i = emphasis(i, from, to, pieces, open);
            } else if ((c == u'[' || c == u'!') && links) {
                // Inside a link's text, brackets are text: links never nest.
                if (const auto next = link(i, to, links, pieces.back()))
                    i = *next;
                else
                    escapeInto(pieces.back(), m_text.sliced(i++, 1));
            } else if (c == u'<' && links) {
                if (const auto next = autolink(i, to, pieces.back()))
                    i = *next;
                else
                    escapeInto(pieces.back(), m_text.sliced(i++, 1));
            } else if ((c == u'h' || c == u'H') && links && startsUrl(i, from, to)) {
                i = bareUrl(i, to, pieces.back());
            } else {
                // Goes by single UTF-16 units; both halves of a surrogate pair pass through
                // unchanged and meet again in the output.
                escapeInto(pieces.back(), m_text.sliced(i++, 1));
            }
        }
        // Openers still waiting at the end of the range become text again: "**a" stays "**a".
        for (const Open &left : open)
            pieces[left.piece] = escaped(left.delimiter);
        QString out;
        for (const QString &piece : pieces)
            out += piece;
        return out;
    }

    QStringView m_text;
    // For the position of each paired "[" the position of its "]"; -1 everywhere else.
    std::vector<qsizetype> m_match;
    // Start positions of the backtick runs in rising order, keyed by run length.
    QHash<qsizetype, std::vector<qsizetype>> m_runs;
    // For each run length, the first run that codeCloser has not yet passed.
    QHash<qsizetype, std::size_t> m_cursor;
};

QString inlineHtml(QStringView text)
{
    return InlineRenderer(text).render();
}

// Measured in columns, with a tab reaching the next multiple of 4: a space and then a tab give 1 +
// 3 = 4.
qsizetype indentOf(QStringView line)
{
    qsizetype width = 0;
    for (const QChar c : line) {
        if (c == u' ')
            ++width;
        else if (c == u'\t')
            width += 4 - width % 4;
        else
            break;
    }
    return width;
}

bool isBlank(QStringView line)
{
    return line.trimmed().isEmpty();
}

// The opening line's mark and run length, kept because the closing line is compared with both.
struct Fence
{
    QChar mark;
    qsizetype length = 0;
};

std::optional<Fence> fenceOf(QStringView line)
{
    if (indentOf(line) > 3)
        return std::nullopt;
    const QStringView text = line.trimmed();
    if (text.size() < 3 || (text.at(0) != u'`' && text.at(0) != u'~'))
        return std::nullopt;
    qsizetype n = 0;
    while (n < text.size() && text.at(n) == text.at(0))
        ++n;
    // Backticks after the opening run mean inline code on one line, such as "```a```". Tilde
    // fences have no such limit.
    if (n < 3 || (text.at(0) == u'`' && text.sliced(n).contains(u'`')))
        return std::nullopt;
    return Fence {text.at(0), n};
}

std::optional<int> headingLevel(QStringView line)
{
    if (indentOf(line) > 3)
        return std::nullopt;
    const QStringView text = line.trimmed();
    int level = 0;
    while (level < text.size() && text.at(level) == u'#')
        ++level;
    // Hashes must be followed by a space or the end of the line, so "#tag" is text and a lone "#"
    // is an empty heading.
    if (level < 1 || level > 6 || (level < text.size() && !text.at(level).isSpace()))
        return std::nullopt;
    return level;
}

QStringView headingText(QStringView line)
{
    QStringView text = line.trimmed();
    while (text.startsWith(u'#'))
        text = text.sliced(1);
    text = text.trimmed();
    // Closing hashes go.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == u'#')
        --end;
    // Closing hashes count only after a space or when nothing else is left: "A #" becomes "A", but
    // "C#" keeps its hash.
    if (end == 0 || text.at(end - 1) == u' ')
        text = text.first(end).trimmed();
    return text;
}

// "* * *" also reads as a list item, so callers have to test for a rule before they accept an
// item.
bool isRule(QStringView line)
{
    if (indentOf(line) > 3)
        return false;
    const QStringView text = line.trimmed();
    if (text.isEmpty() || (text.at(0) != u'-' && text.at(0) != u'*' && text.at(0) != u'_'))
        return false;
    qsizetype marks = 0;
    for (const QChar c : text) {
        if (c == text.at(0))
            ++marks;
        else if (c != u' ' && c != u'\t')
            return false;
    }
    return marks >= 3;
}

std::optional<QStringView> quoted(QStringView line)
{
    if (indentOf(line) > 3)
        return std::nullopt;
    const QStringView text = line.trimmed();
    if (!text.startsWith(u'>'))
        return std::nullopt;
    const QStringView rest = text.sliced(1);
    // Takes off one level only: ">> a" becomes "> a", and the recursion in quote() handles the
    // rest.
    return rest.startsWith(u' ') ? rest.sliced(1) : rest;
}

// One list line. The text is a view into that line, and the indent, in columns, decides the
// nesting.
struct Item
{
    bool ordered = false;
    qsizetype number = 1;
    qsizetype indent = 0;
    QStringView text;
};

std::optional<Item> itemOf(QStringView line)
{
    Item item;
    item.indent = indentOf(line);
    const QStringView text = line.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype marker = 0;
    if (text.at(0) == u'-' || text.at(0) == u'*' || text.at(0) == u'+') {
        marker = 1;
    } else {
        // At most nine digits are read, so the number always fits; with ten, the character after
        // the ninth is no "." or ")" and the line is text.
        while (marker < text.size() && marker < 9 && text.at(marker).isDigit())
            ++marker;
        if (marker == 0 || marker >= text.size() || (text.at(marker) != u'.' && text.at(marker) != u')'))
            return std::nullopt;
        item.ordered = true;
        item.number = text.first(marker).toLongLong();
        ++marker;
    }
    // Needs a space after the marker, which keeps "-a" and "1.5" as text. A marker alone is an
    // empty item.
    if (marker < text.size() && !text.at(marker).isSpace())
        return std::nullopt;
    item.text = text.sliced(marker).trimmed();
    return item;
}

// Splits a long text into parts of about kPieceCharacters, at a space when
// one is near the cut.
QList<QStringView> parts(QStringView text)
{
    QList<QStringView> out;
    const qsizetype piece = ChatMarkdown::kPieceCharacters;
    while (text.size() > piece) {
        qsizetype cut = piece;
        // Looks for a space in the second half of the part only, so parts do not become very
        // short. The space itself starts the next part, and no character is lost.
        for (qsizetype back = piece; back > piece / 2; --back) {
            if (text.at(back).isSpace()) {
                cut = back;
                break;
            }
        }
        cut = safeCut(text, cut);
        out << text.first(cut);
        text = text.sliced(cut);
    }
    // There is at least one part even for an empty text; flushItem relies on that when it takes
    // the first.
    out << text;
    return out;
}

// The block structure: one pass over the lines, each looked at a bounded
// number of times per level of quoting.
class BlockRenderer
{
public:
    // Gathers plain lines in paragraph until another block begins; each branch flushes it first,
    // so the output keeps the order of the text. The order of the tests matters, because one line
    // can satisfy several of them.
    QStringList render(const QList<QStringView> &lines, int depth)
    {
        QStringList out;
        qsizetype i = 0;
        const qsizetype count = lines.size();
        QString paragraph;
        const auto flush = [&] {
            if (!paragraph.isEmpty())
                out << paragraphHtml(paragraph);
            paragraph.clear();
        };
        while (i < count) {
            const QStringView line = lines.at(i);
            if (isBlank(line)) {
                flush();
                ++i;
            } else if (const auto fence = fenceOf(line)) {
                flush();
                i = code(lines, i + 1, *fence, out);
            } else if (const auto level = headingLevel(line)) {
                flush();
                const QStringView text = headingText(line);
                // A heading is written as one element and not cut, so an overlong one is shown as
                // paragraphs, which can be.
                if (text.size() > ChatMarkdown::kPieceCharacters) {
                    out << paragraphHtml(text.toString());
                } else {
                    // Headings are shown two levels smaller: "#" gives h3, and "####" and deeper
                    // all give h6.
                    const int tag = qMin(6, *level + 2);
                    out << QStringLiteral("<h%1>").arg(tag) + inlineHtml(text) + QStringLiteral("</h%1>").arg(tag);
                }
                ++i;
            } else if (!paragraph.isEmpty() && indentOf(line) <= 3
                && (line.trimmed().startsWith(u"===") || line.trimmed().startsWith(u"---"))
                && line.trimmed().count(line.trimmed().at(0)) == line.trimmed().size()) {
                // The line before was a heading.
                const bool first = line.trimmed().at(0) == u'=';
                if (paragraph.size() > ChatMarkdown::kPieceCharacters) {
                    flush();
                } else {
                    // "===" equals "#" and "---" equals "##". This branch comes before isRule, so
                    // "---" directly under text makes a heading, while after a blank line it is a
                    // rule.
                    const int tag = first ? 3 : 4;
                    out << QStringLiteral("<h%1>").arg(tag) + inlineHtml(paragraph) + QStringLiteral("</h%1>").arg(tag);
                    paragraph.clear();
                }
                ++i;
            } else if (isRule(line)) {
                flush();
                out << QStringLiteral("<hr>");
                ++i;
            } else if (quoted(line)) {
                flush();
                i = quote(lines, i, depth, out);
            } else if (const auto item = itemOf(line); item && item->indent <= 3) {
                flush();
                i = list(lines, i, out);
            } else {
                if (!paragraph.isEmpty())
                    paragraph += u'\n';
                // The newline between joined lines becomes a space in renderRange.
                paragraph += line.trimmed();
                // Flushing early keeps a long paragraph from growing without bound. Each part has
                // a renderer of its own, so emphasis does not carry over the cut.
                if (paragraph.size() > ChatMarkdown::kPieceCharacters)
                    flush();
                ++i;
            }
        }
        flush();
        return out;
    }

private:
    static QStringList paragraphHtml(const QString &text)
    {
        QStringList html;
        for (const QStringView part : parts(text))
            html << QStringLiteral("<p>") + inlineHtml(part) + QStringLiteral("</p>");
        return html;
    }

    // A fenced code block's lines from `i`; returns the line after its end.
    static qsizetype code(const QList<QStringView> &lines, qsizetype i, Fence fence, QStringList &out)
    {
        QString text;
        const auto flush = [&] {
            out << QStringLiteral("<pre style=\"white-space: pre-wrap;\">") + escaped(text) + QStringLiteral("</pre>");
            text.clear();
        };
        for (; i < lines.size(); ++i) {
            const auto end = fenceOf(lines.at(i));
            // The closing line needs the same mark, at least the opening length and nothing else:
            // "````" closes "```", but "```cpp" does not. A fence that is never closed runs to the
            // last line.
            if (end && end->mark == fence.mark && end->length >= fence.length
                && lines.at(i).trimmed().size() == end->length) {
                ++i;
                break;
            }
            for (const QStringView part : parts(lines.at(i))) {
                if (!text.isEmpty())
                    text += u'\n';
                text += part;
                // A long block becomes several pre elements, so that it can be shown in pieces.
                if (text.size() > ChatMarkdown::kPieceCharacters)
                    flush();
            }
        }
        if (!text.isEmpty())
            flush();
        return i;
    }

    // The quoted lines from `i`, as the blocks they hold, one level in.
    qsizetype quote(const QList<QStringView> &lines, qsizetype i, int depth, QStringList &out)
    {
        QList<QStringView> inner;
        for (; i < lines.size(); ++i) {
            const auto rest = quoted(lines.at(i));
            // Only lines with their own ">" belong to the quote; a plain line after it starts a
            // new block.
            if (!rest)
                break;
            inner << *rest;
        }
        // Bounds the recursion between render() and quote(). The ">" marks still left in the lines
        // are shown as text.
        if (depth + 1 >= ChatMarkdown::kMaxDepth) {
            // Deep enough: the rest stays as written.
            QString text;
            for (const QStringView line : inner) {
                if (!text.isEmpty())
                    text += u'\n';
                text += line;
            }
            for (const QString &part : paragraphHtml(text))
                out << QStringLiteral("<blockquote>") + part + QStringLiteral("</blockquote>");
            return i;
        }
        // Each block gets a blockquote of its own, so a long quote can be cut between blocks. A
        // nested quote arrives already wrapped and is wrapped once more.
        for (const QString &block : render(inner, depth + 1))
            out << QStringLiteral("<blockquote>") + block + QStringLiteral("</blockquote>");
        return i;
    }

    // A list from `i`: its items, the lines indented under them, and the
    // blank lines between them. Each run of items of one kind and depth is a
    // list of its own, indented by its depth, so that a long list can be cut
    // between any two items.
    static qsizetype list(const QList<QStringView> &lines, qsizetype i, QStringList &out)
    {
        std::vector<qsizetype> indents; // of the open levels
        std::vector<qsizetype> numbers; // the next item's number at each level
        QString html;
        QString run; // the kind and level of the items being added, e.g. "o 1"
        QString text;
        bool ordered = false;
        // This Qt numbers every list from 1: a list that goes on from an
        // earlier item (after a deeper one, or in a new piece) writes its
        // numbers itself.
        bool numbered = false;
        QString marker;
        int level = 0;
        // Reads ordered and numbered as they were when the run was opened, so it must be called
        // before they change. Self-numbered runs are ul elements and close as such.
        const auto closeRun = [&] {
            if (!run.isEmpty())
                html += ordered && !numbered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
            run.clear();
        };
        const auto flushItem = [&] {
            // Null means that no item is waiting. An item with nothing after its marker is empty
            // but not null, and still gets its li.
            if (text.isNull())
                return;
            const QList<QStringView> textParts = parts(text);
            html += QStringLiteral("<li>") + marker + inlineHtml(textParts.constFirst()) + QStringLiteral("</li>");
            // The rest of an overlong item follows as paragraphs outside the list, indented 24
            // pixels a level: 24 at level 0, 48 at level 1. As the run is closed, the next item
            // opens a new list.
            for (qsizetype p = 1; p < textParts.size(); ++p) {
                closeRun();
                html += QStringLiteral("<p style=\"margin-left: %1px;\">").arg(24 * (level + 1))
                    + inlineHtml(textParts.at(p)) + QStringLiteral("</p>");
            }
            text = QString();
            // Cut here, between items; the levels and their counters stay, so numbering goes on in
            // the next piece.
            if (html.size() > 2 * ChatMarkdown::kPieceCharacters) {
                closeRun();
                out << html;
                html.clear();
            }
        };
        bool blank = false;
        for (; i < lines.size(); ++i) {
            const QStringView line = lines.at(i);
            if (isBlank(line)) {
                // Only remembered, because the next line with text decides whether the list goes
                // on.
                blank = true;
                continue;
            }
            const auto item = itemOf(line);
            if (item && !isRule(line)) {
                flushItem();
                // One column of slack counts as the same level. With levels at 0, 2 and 4, an item
                // at column 2 drops the last level and joins the middle one.
                while (!indents.empty() && item->indent < indents.back() - 1) {
                    indents.pop_back();
                    numbers.pop_back();
                }
                if (indents.empty()
                    || (item->indent > indents.back() + 1 && int(indents.size()) < ChatMarkdown::kMaxDepth)) {
                    // Past the depth limit a deeper item joins the innermost open level instead of
                    // adding one.
                    indents.push_back(item->indent);
                    numbers.push_back(item->number);
                }
                level = int(indents.size()) - 1;
                // Only a level's first item sets the number and later ones count on, so "3.",
                // "3.", "3." are shown as 3, 4, 5.
                const qsizetype number = numbers.back()++;
                const QString kind
                    = QStringLiteral("%1 %2").arg(item->ordered ? QLatin1Char('o') : QLatin1Char('u')).arg(level);
                if (kind != run) {
                    closeRun();
                    run = kind;
                    ordered = item->ordered;
                    // After "1." and a nested bullet, the run "o 0" opens again with number 2, so
                    // it becomes a list without bullets whose items carry "2. " in their text.
                    numbered = ordered && number != 1;
                    // A property of Qt's rich text that sets the list's indent in steps, so nested
                    // levels need no nested elements.
                    const QString indent = QStringLiteral("-qt-list-indent: %1;").arg(level + 1);
                    if (ordered && !numbered)
                        html += QStringLiteral("<ol style=\"%1\">").arg(indent);
                    else if (numbered)
                        html += QStringLiteral("<ul style=\"list-style-type: none; %1\">").arg(indent);
                    else
                        html += QStringLiteral("<ul style=\"%1\">").arg(indent);
                }
                marker = numbered ? QStringLiteral("%1. ").arg(number) : QString();
                text = item->text.toString();
                blank = false;
                continue;
            }
            // After a blank line only indented lines go on; without one,
            // any line of text does, unless it starts another block.
            const bool indented = indentOf(line) >= 2;
            // Leaves without moving i, so that render() reads this line as the start of the next
            // block.
            if ((blank && !indented)
                || (!indented && (fenceOf(line) || headingLevel(line) || quoted(line) || isRule(line))))
                break;
            // renderRange turns two spaces and a newline into a line break, which keeps paragraphs
            // inside an item apart; a newline alone becomes a space.
            if (blank)
                text += QStringLiteral("  \n");
            else
                text += u'\n';
            text += line.trimmed();
            blank = false;
        }
        // The item goes first, since its li belongs inside the run that is closed next.
        flushItem();
        closeRun();
        if (!html.isEmpty())
            out << html;
        return i;
    }
};

} // namespace

QStringList ChatMarkdown::toHtmlBlocks(const QString &markdown)
{
    // These views point into markdown, which the caller's reference keeps alive until the pieces
    // are built.
    const QStringView shown = QStringView(markdown).first(safeCut(markdown, kMaxCharacters));
    QList<QStringView> lines;
    for (QStringView line : shown.split(u'\n')) {
        // Lines may end in CR LF; the CR would otherwise stay in the text.
        if (line.endsWith(u'\r'))
            line.chop(1);
        lines << line;
    }
    const QStringList blocks = BlockRenderer().render(lines, 0);

    // Short blocks together, so that an answer of many short lines is not
    // shown one line a frame.
    QStringList pieces;
    for (const QString &block : blocks) {
        // Sizes are counted in HTML characters, tags included. A block that is already larger than
        // the limit stays a piece of its own.
        if (!pieces.isEmpty() && pieces.constLast().size() + block.size() <= 2 * kPieceCharacters)
            pieces.last() += block;
        else
            pieces << block;
    }
    // A shorter view means the cut above took effect, so the reader is told with a last piece.
    if (shown.size() < markdown.size()) {
        pieces << QStringLiteral("<p><i>")
                + escaped(QCoreApplication::translate(
                    "ChatMarkdown", "\u2026 The answer is longer than can be shown here; Copy takes all of it."))
                + QStringLiteral("</i></p>");
    }
    return pieces;
}

QString ChatMarkdown::toHtml(const QString &markdown)
{
    return toHtmlBlocks(markdown).join(QString());
}

} // namespace vesk
