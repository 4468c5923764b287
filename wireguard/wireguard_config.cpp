/*
 * Turns configuration text into a checked WireGuardConfig and writes such a configuration back as
 * text. Parsing walks the lines once, remembers the current section and passes values to small
 * helpers that return a parsed value or throw ConfigError through refuse(), so the first problem
 * ends the parse and no partial result gets out. Rules about what must be present can only be
 * judged after the last line and are checked there. Writing works from the parsed fields alone, so
 * comments, letter case and the original order of keys do not survive a round trip.
 */
#include "wireguard_config.h"

#include <QRegularExpression>

namespace vesk {

namespace {

[[noreturn]] void refuse(int line, const QString &why)
{
    throw ConfigError(line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(why) : why);
}

QByteArray parseKey(const QString &value, int line, const char *what)
{
    // 32 bytes are ten groups of three and two left over, so 11 groups of four characters: 44, the
    // last one "=". Invalid base64 decodes to an empty array here and fails the size test. The
    // message leaves the value out because it may be a secret.
    const QByteArray bytes = QByteArray::fromBase64(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (value.size() != 44 || !value.endsWith(u'=') || bytes.size() != 32)
        refuse(line, QStringLiteral("%1 is not a WireGuard key (44 base64 characters)").arg(QString::fromLatin1(what)));
    return bytes;
}

// Digits and dots that are not a.b.c.d: inet_aton would take "127.1" as
// 127.0.0.1 and "010.0.0.1" as 8.0.0.1, so no reader may see them at all.
bool looksLikeShortIpv4(const QString &text)
{
    static const QRegularExpression digitsAndDots(QStringLiteral("^[0-9.]+$"));
    static const QRegularExpression fourPlain(QStringLiteral("^(0|[1-9][0-9]*)(\\.(0|[1-9][0-9]*)){3}$"));
    return digitsAndDots.match(text).hasMatch() && !fourPlain.match(text).hasMatch();
}

[[noreturn]] void refuseShortIpv4(int line)
{
    refuse(line, QStringLiteral("not an IP address: IPv4 is four numbers a.b.c.d, without leading zeros"));
}

IpAddress parseAddress(const QString &text, int line)
{
    // Asked before the general parse so that the user gets the message that explains the
    // four-number form.
    if (looksLikeShortIpv4(text))
        refuseShortIpv4(line);
    const auto address = IpAddress::parse(text);
    if (!address)
        refuse(line, QStringLiteral("not an IP address"));
    return *address;
}

IpPrefix parsePrefix(const QString &text, int line)
{
    const qsizetype slash = text.indexOf(u'/');
    IpPrefix prefix;
    prefix.address = parseAddress(slash < 0 ? text : text.left(slash), line);
    const int maximum = prefix.isV6() ? 128 : 32;
    if (slash < 0) {
        prefix.length = maximum;
        return prefix;
    }
    static const QRegularExpression digits(QStringLiteral("^\\d{1,3}$"));
    const QString length = text.mid(slash + 1);
    // The pattern goes first, so toInt() sees one to three digits and no sign or blank. "/33" is
    // refused for IPv4 but allowed for IPv6, and a slash with nothing after it is refused.
    if (!digits.match(length).hasMatch() || length.toInt() > maximum)
        refuse(line, QStringLiteral("not a valid prefix length"));
    prefix.length = length.toInt();
    return prefix;
}

// An interface address with a /0 would put a route to everything in the
// main table, past the policy routing that keeps the tunnel's own packets out.
IpPrefix parseInterfaceAddress(const QString &text, int line)
{
    const IpPrefix prefix = parsePrefix(text, line);
    if (prefix.length == 0)
        refuse(line, QStringLiteral("an Address cannot have a /0 prefix"));
    return prefix;
}

int parseNumber(const QString &text, int line, int minimum, int maximum, const char *what)
{
    // Five digits at most cannot overflow an int; 99999 is still converted and then fails the
    // range test.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    if (!digits.match(text).hasMatch() || text.toInt() < minimum || text.toInt() > maximum)
        refuse(line,
            QStringLiteral("%1 must be a number from %2 to %3")
                .arg(QString::fromLatin1(what))
                .arg(minimum)
                .arg(maximum));
    return text.toInt();
}

// A DNS name whose last label is not all digits (a numeric one would be read
// as an IPv4 address by resolvers).
bool isHostName(const QString &text)
{
    // The lookahead caps the whole name at 253 characters. Each label has 1 to 63 characters and
    // neither starts nor ends with a hyphen; a single label and a final dot are both accepted.
    static const QRegularExpression name(QStringLiteral("^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)("
                                                        "\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    // Refuses "example.123" but not "1.example", as only the last label counts.
    static const QRegularExpression numericLast(QStringLiteral("(^|\\.)[0-9]+\\.?$"));
    return name.match(text).hasMatch() && !numericLast.match(text).hasMatch();
}

Endpoint parseEndpoint(const QString &text, int line)
{
    Endpoint endpoint;
    QString port;
    if (text.startsWith(u'[')) {
        // In "[::1]:51820" the match is at 4, so the address is the 3 characters from position 1
        // and the port starts at position 6.
        const qsizetype close = text.indexOf(QStringLiteral("]:"));
        if (close < 0)
            refuse(line, QStringLiteral("Endpoint must be host:port"));
        const IpAddress address = parseAddress(text.mid(1, close - 1), line);
        if (!address.isV6())
            refuse(line, QStringLiteral("only IPv6 addresses go in brackets"));
        // Stored without brackets and in inet_ntop's spelling; Endpoint::toString() puts the
        // brackets back.
        endpoint.host = address.toString();
        port = text.mid(close + 2);
    } else {
        const qsizetype colon = text.lastIndexOf(u':');
        // Exactly one colon is required, so an IPv6 address without brackets is refused instead of
        // having its last group taken for the port. A colon in first place would mean an empty
        // host.
        if (colon <= 0 || text.count(u':') != 1)
            refuse(line, QStringLiteral("Endpoint must be host:port"));
        endpoint.host = text.left(colon);
        port = text.mid(colon + 1);
        if (looksLikeShortIpv4(endpoint.host))
            refuseShortIpv4(line);
        if (!IpAddress::parse(endpoint.host) && !isHostName(endpoint.host))
            refuse(line, QStringLiteral("Endpoint host is neither an IP address nor a host name"));
    }
    endpoint.port = static_cast<quint16>(parseNumber(port, line, 1, 65535, "the Endpoint port"));
    return endpoint;
}

// Empty items are dropped, so "a, ,b" gives two items and an empty value gives none without being
// an error in itself.
QStringList listValues(const QString &value)
{
    QStringList items;
    for (const QString &item : value.split(u',')) {
        if (!item.trimmed().isEmpty())
            items << item.trimmed();
    }
    return items;
}

enum class Section { None, Interface, Peer };

} // namespace

ConfigError::ConfigError(const QString &message) : std::runtime_error(message.toStdString())
{
}

QByteArray encodeKey(const QByteArray &key)
{
    return key.toBase64();
}

IpPrefix IpPrefix::masked() const
{
    return {address.masked(length), length};
}

QString IpPrefix::toString() const
{
    return address.toString() + u'/' + QString::number(length);
}

QString Endpoint::toString() const
{
    // The host is kept as plain text, so whether it needs brackets is worked out again on each
    // call. A host name does not parse and is written as it is.
    const auto address = IpAddress::parse(host);
    const bool v6 = address && address->isV6();
    return (v6 ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

WireGuardConfig WireGuardConfig::parse(const QByteArray &raw)
{
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.contains('\0'))
        refuse(0, QStringLiteral("the configuration is not text"));
    const QString text = QString::fromUtf8(bytes);

    WireGuardConfig config;
    Section section = Section::None;
    bool sawInterface = false;
    bool sawPrivateKey = false;
    const QStringList lines = text.split(u'\n');
    for (int index = 0; index < lines.size(); ++index) {
        // Counted from 1 over all lines, blank ones and comments included, to match what an editor
        // shows.
        const int line = index + 1;
        QString content = lines.at(index);
        content.remove(u'\r');
        // A # cuts the line wherever it stands, even within a value. Base64 has no such character,
        // so keys are not affected.
        if (const qsizetype hash = content.indexOf(u'#'); hash >= 0)
            content.truncate(hash);
        content = content.trimmed();
        if (content.isEmpty())
            continue;

        if (content.startsWith(u'[')) {
            const QString name = content.toLower();
            if (name == QLatin1String("[interface]")) {
                if (sawInterface)
                    refuse(line, QStringLiteral("a second [Interface] section"));
                sawInterface = true;
                section = Section::Interface;
            } else if (name == QLatin1String("[peer]")) {
                section = Section::Peer;
                // The peer is added as soon as its header is read, and the keys below fill it in.
                // A header with no keys therefore leaves an empty peer, which the PublicKey check
                // at the end refuses.
                config.peers.append(WireGuardPeer {});
            } else {
                refuse(line, QStringLiteral("unknown section"));
            }
            continue;
        }

        // Splitting at the first "=" keeps the padding "=" at the end of a base64 key in the
        // value.
        const qsizetype eq = content.indexOf(u'=');
        if (eq <= 0)
            refuse(line, QStringLiteral("expected \"Key = value\""));
        const QString key = content.left(eq).trimmed().toLower();
        const QString value = content.mid(eq + 1).trimmed();
        if (section == Section::None)
            refuse(line, QStringLiteral("a key outside any section"));

        // Tested before the sections part ways, so a command is refused with this reason under
        // [Peer] as well. Only the key's name is repeated in the message, not the command.
        if (key == QLatin1String("preup") || key == QLatin1String("postup") || key == QLatin1String("predown")
            || key == QLatin1String("postdown"))
            refuse(line,
                QStringLiteral("%1 is not allowed: it would run commands as root").arg(content.left(eq).trimmed()));

        if (section == Section::Interface) {
            if (key == QLatin1String("privatekey")) {
                // A repeated PrivateKey replaces the earlier one, unlike Address and DNS, whose
                // lines add up.
                config.privateKey = parseKey(value, line, "PrivateKey");
                sawPrivateKey = true;
            } else if (key == QLatin1String("address")) {
                for (const QString &item : listValues(value))
                    config.addresses << parseInterfaceAddress(item, line);
            } else if (key == QLatin1String("dns")) {
                for (const QString &item : listValues(value)) {
                    if (looksLikeShortIpv4(item))
                        refuseShortIpv4(line);
                    if (const auto address = IpAddress::parse(item))
                        config.dns << *address;
                    else if (isHostName(item))
                        config.dnsSearch << item;
                    else
                        refuse(line, QStringLiteral("DNS entries must be IP addresses or search domains"));
                }
            } else if (key == QLatin1String("mtu")) {
                config.mtu = parseNumber(value, line, 1280, 9000, "MTU");
            } else if (key == QLatin1String("listenport")) {
                config.listenPort = static_cast<quint16>(parseNumber(value, line, 1, 65535, "ListenPort"));
            } else if (key == QLatin1String("table")) {
                // The accepted value is not stored, so canonical() writes no Table line;
                // SaveConfig = false is treated the same way.
                if (value.toLower() != QLatin1String("auto"))
                    refuse(line, QStringLiteral("only Table = auto is allowed"));
            } else if (key == QLatin1String("saveconfig")) {
                if (value.toLower() != QLatin1String("false"))
                    refuse(line, QStringLiteral("SaveConfig = true is not allowed"));
            } else if (key == QLatin1String("fwmark")) {
                refuse(line, QStringLiteral("FwMark is not allowed"));
            } else {
                refuse(line, QStringLiteral("unknown key in [Interface]"));
            }
            continue;
        }

        // Only [Peer] lines get here, and that header has already appended a peer, so last() is
        // valid.
        WireGuardPeer &peer = config.peers.last();
        if (key == QLatin1String("publickey")) {
            peer.publicKey = parseKey(value, line, "PublicKey");
        } else if (key == QLatin1String("presharedkey")) {
            peer.presharedKey = parseKey(value, line, "PresharedKey");
        } else if (key == QLatin1String("allowedips")) {
            // Unlike an interface Address, a /0 is allowed here; it is what routesEverything()
            // looks for.
            for (const QString &item : listValues(value))
                peer.allowedIps << parsePrefix(item, line);
        } else if (key == QLatin1String("endpoint")) {
            peer.endpoint = parseEndpoint(value, line);
        } else if (key == QLatin1String("persistentkeepalive")) {
            // "off" stores nothing, so a peer without an earlier value gets no such line from
            // canonical(), while 0 is stored and written as 0.
            if (value.toLower() != QLatin1String("off"))
                peer.persistentKeepalive = parseNumber(value, line, 0, 65535, "PersistentKeepalive");
        } else {
            refuse(line, QStringLiteral("unknown key in [Peer]"));
        }
    }

    if (!sawInterface || !sawPrivateKey)
        refuse(0, QStringLiteral("the [Interface] section with a PrivateKey is missing"));
    // Also reached when Address lines were present but held nothing except commas or blanks. A
    // configuration with no peers at all does pass.
    if (config.addresses.isEmpty())
        refuse(0, QStringLiteral("the [Interface] section has no Address"));
    for (const WireGuardPeer &peer : config.peers) {
        if (peer.publicKey.isEmpty())
            refuse(0, QStringLiteral("a [Peer] section has no PublicKey"));
    }
    return config;
}

// Fields that are unset or empty lose their line instead of getting a default. The result holds
// the private key and any preshared keys in readable base64, so treat it as a secret.
QByteArray WireGuardConfig::canonical() const
{
    const auto join = [](const auto &items, auto toText) {
        QStringList texts;
        for (const auto &item : items)
            texts << toText(item);
        return texts.join(QStringLiteral(", ")).toUtf8();
    };
    QByteArray out = "[Interface]\nPrivateKey = " + encodeKey(privateKey) + '\n';
    out += "Address = " + join(addresses, [](const IpPrefix &p) { return p.toString(); }) + '\n';
    if (!dns.isEmpty() || !dnsSearch.isEmpty()) {
        QStringList entries;
        for (const IpAddress &address : dns)
            entries << address.toString();
        // Addresses go first and search domains after them, whatever order they were read in;
        // parse() tells them apart again by their form.
        entries << dnsSearch;
        out += "DNS = " + entries.join(QStringLiteral(", ")).toUtf8() + '\n';
    }
    if (mtu)
        out += "MTU = " + QByteArray::number(*mtu) + '\n';
    if (listenPort)
        out += "ListenPort = " + QByteArray::number(*listenPort) + '\n';
    for (const WireGuardPeer &peer : peers) {
        out += "\n[Peer]\nPublicKey = " + encodeKey(peer.publicKey) + '\n';
        if (peer.presharedKey)
            out += "PresharedKey = " + encodeKey(*peer.presharedKey) + '\n';
        if (!peer.allowedIps.isEmpty())
            out += "AllowedIPs = " + join(peer.allowedIps, [](const IpPrefix &p) { return p.toString(); }) + '\n';
        if (peer.endpoint)
            out += "Endpoint = " + peer.endpoint->toString().toUtf8() + '\n';
        if (peer.persistentKeepalive)
            out += "PersistentKeepalive = " + QByteArray::number(*peer.persistentKeepalive) + '\n';
    }
    return out;
}

bool WireGuardConfig::routesEverything() const
{
    for (const WireGuardPeer &peer : peers) {
        for (const IpPrefix &prefix : peer.allowedIps) {
            // Only the length is looked at, so a /0 of either family on any one peer is enough.
            if (prefix.isDefaultRoute())
                return true;
        }
    }
    return false;
}

} // namespace vesk
