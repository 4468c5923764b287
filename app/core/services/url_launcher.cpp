/*
 * Sorts links by scheme and passes the accepted ones to a replaceable opener. launch() takes the
 * address from safeForm(), which first consults isLaunchable() and then has mailForm() rebuild
 * mailto links, while web addresses pass unchanged. A nullopt from any step makes launch() return
 * false without calling the opener.
 */
#include "url_launcher.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrlQuery>

namespace vesk {

namespace {

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// One plain address: a local part and a domain, nothing that separates
// addresses or starts a header, no spaces or control characters.
bool isSingleAddress(const QString &address)
{
    if (address.isEmpty() || hasControl(address))
        return false;
    for (const QChar c : address) {
        if (c.isSpace() || QStringView(u",;<>\"()[]\\:?&=%").contains(c))
            return false;
    }
    const qsizetype at = address.indexOf(u'@');
    // Exactly one '@' with text on both sides: "a@b" gives 1 > 0 and 1 < 2, while "a@" fails on 1
    // < 1.
    return at > 0 && at == address.lastIndexOf(u'@') && at < address.size() - 1;
}

std::optional<QUrl> mailForm(const QUrl &url)
{
    // Measured on the encoded form, before any parsing; a link of exactly the limit still passes.
    if (url.toEncoded().size() > UrlLauncher::kMaxMailtoLength)
        return std::nullopt;
    const QString address = url.path(QUrl::FullyDecoded);
    if (!isSingleAddress(address))
        return std::nullopt;
    // The first subject and body, whatever the case of their names.
    std::optional<QString> subject;
    std::optional<QString> body;
    const QUrlQuery query(url);
    for (const auto &[name, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString key = name.toLower();
        if (key == QLatin1String("subject") && !subject)
            subject = value;
        else if (key == QLatin1String("body") && !body)
            body = value;
    }
    QUrl safe;
    safe.setScheme(QStringLiteral("mailto"));
    safe.setPath(address, QUrl::DecodedMode);
    QUrlQuery kept;
    if (subject) {
        // A header is one line: a line break would start another header.
        QString line = *subject;
        // The value is already decoded, so "%0D%0A" is a real line break here and turns into two
        // spaces.
        for (QChar &c : line) {
            if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                || c.category() == QChar::Separator_Paragraph)
                c = u' ';
        }
        // Encoded before it is added, so "a&b" goes in as "a%26b" and cannot split into a second
        // field.
        kept.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(line)));
    }
    // Unlike the subject, the body keeps its line breaks, percent-encoded.
    if (body)
        kept.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(*body)));
    if (!kept.isEmpty())
        safe.setQuery(kept.query(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!safe.isValid())
        return std::nullopt;
    return safe;
}

} // namespace

UrlLauncher::UrlLauncher() : m_opener([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
}

bool UrlLauncher::isLaunchable(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A mailto link has no host, so its path is tested instead.
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && !url.host().isEmpty();
}

std::optional<QUrl> UrlLauncher::safeForm(const QUrl &url)
{
    if (!isLaunchable(url))
        return std::nullopt;
    if (url.scheme().toLower() == QLatin1String("mailto"))
        return mailForm(url);
    return url;
}

bool UrlLauncher::launch(const QUrl &url)
{
    const std::optional<QUrl> safe = safeForm(url);
    if (!safe) {
        qDebug().noquote() << QStringLiteral("UrlLauncher: refused: ") + url.scheme();
        return false;
    }
    return m_opener(*safe);
}

} // namespace vesk
