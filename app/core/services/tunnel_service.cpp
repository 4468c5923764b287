#include "tunnel_service.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesk {

namespace {

// The line of `key`: capture 1 runs from the key to the end of its line, the
// line feed excluded. Only a key that starts a line (after blanks) counts,
// and no part of a match crosses a line feed: "dns=" at the end of a base64
// key, a word in a comment, or a key with an empty value must not swallow
// the line after it, and no text inside a value passes for a key.
QRegularExpression keyLine(const char *key)
{
    return QRegularExpression(
        QStringLiteral("(*LF)^[^\\S\\n]*(%1[^\\S\\n]*=[^\\S\\n]*[^\\n]+)").arg(QString::fromLatin1(key)),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
}

// Replaced by position, never through a replacement string: the user's
// text may hold "\1" or "$0".
QString splice(const QString &text, qsizetype from, qsizetype to, const QString &insert)
{
    return text.left(from) + insert + text.mid(to);
}

// The DNS setting is the user's text and ends up in a file that a root
// process reads: a character that ends a line for any reader (control
// characters, NEL, the Unicode line and paragraph separators) becomes a
// blank, so whatever was typed stays on the DNS line.
bool breaksLines(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString dnsList(const QString &dnsServers)
{
    QString text = dnsServers;
    for (QChar &c : text) {
        if (breaksLines(c))
            c = QLatin1Char(' ');
    }
    QStringList pieces = text.split(QLatin1Char(','));
    for (QString &piece : pieces)
        piece = piece.trimmed();
    return pieces.join(QLatin1String(", "));
}

QString injectDns(const QString &config, const QString &dnsServers)
{
    static const QRegularExpression dnsLine = keyLine("DNS");
    static const QRegularExpression addressLine = keyLine("Address");
    const QString line = QStringLiteral("DNS = ") + dnsList(dnsServers);
    if (const auto match = dnsLine.match(config); match.hasMatch())
        return splice(config, match.capturedStart(1), match.capturedEnd(1), line);
    if (const auto match = addressLine.match(config); match.hasMatch())
        return splice(config, match.capturedEnd(1), match.capturedEnd(1), QLatin1Char('\n') + line);
    return config;
}

QString applyKillSwitch(const QString &config)
{
    static const QRegularExpression allowedIpsLine = keyLine("AllowedIPs");
    const auto match = allowedIpsLine.match(config);
    if (!match.hasMatch())
        return config;
    return splice(config, match.capturedStart(1), match.capturedEnd(1), QStringLiteral("AllowedIPs = 0.0.0.0/0, ::/0"));
}

} // namespace

QString TunnelService::rewriteConfig(const QString &config, const QString &dnsServers, bool killSwitch)
{
    QString rewritten = config;
    if (!dnsServers.isEmpty())
        rewritten = injectDns(rewritten, dnsServers);
    if (killSwitch)
        rewritten = applyKillSwitch(rewritten);
    return rewritten;
}

// Each call holds the driver until it has answered.

QCoro::Task<> TunnelService::connect(QString config, QString dnsServers, bool killSwitch, bool lanAccess)
{
    const std::shared_ptr<TunnelDriver> driver = m_driver;
    co_await driver->connectAllowing(rewriteConfig(config, dnsServers, killSwitch), lanAccess);
}

QCoro::Task<> TunnelService::disconnect()
{
    const std::shared_ptr<TunnelDriver> driver = m_driver;
    co_await driver->disconnect();
}

QCoro::Task<std::optional<TunnelTraffic>> TunnelService::traffic()
{
    const std::shared_ptr<TunnelDriver> driver = m_driver;
    co_return co_await driver->traffic();
}

QCoro::Task<bool> TunnelService::isRunning()
{
    const std::shared_ptr<TunnelDriver> driver = m_driver;
    co_return co_await driver->isRunning();
}

} // namespace vesk
