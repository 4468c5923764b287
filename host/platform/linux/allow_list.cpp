/*
 * Turns the text of an allow list into checked endpoints and a LAN flag, and writes such a list
 * back in one fixed form. AllowList::parse goes through the text line by line and passes an api
 * value to parseEndpoint, which splits host from port and accepts them only if isUnicastHost and
 * isPlainPort agree. The first bad entry ends the parse, so a caller gets the whole list or none.
 */
#include "allow_list.h"

namespace vesk::host {

namespace {

// Gives each port a single spelling: "443" passes, while "0", "0443" and "" do not. `port` is
// written only on success.
bool isPlainPort(const QByteArray &text, quint16 *port)
{
    if (text.isEmpty() || text.size() > 5 || text.startsWith('0'))
        return false;
    // toInt alone would also take a sign, as in "+443", so the digits are checked first.
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    const int value = text.toInt();
    // Five digits can still be too many: "65536" gets this far and is refused here.
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

// Addresses that name no single host a connection could go to.
bool isUnicastHost(const IpAddress &address)
{
    const auto in = [&address](const char *network, int length) {
        return address.isInSubnet(IpAddress::parse(QString::fromLatin1(network)).value(), length);
    };
    if (address.isV6())
        return !in("::", 128) && !in("::1", 128) && !in("ff00::", 8);
    return !in("0.0.0.0", 8) && !in("127.0.0.0", 8) && !in("224.0.0.0", 4) && !in("240.0.0.0", 4);
}

std::optional<ResolvedEndpoint> parseEndpoint(const QByteArray &text)
{
    QByteArray host, port;
    if (text.startsWith('[')) {
        // For "[2001:db8::1]:443" the match is at 12: the host is the 11 characters from index 1,
        // the port what follows index 13.
        const qsizetype close = text.indexOf("]:");
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        port = text.mid(close + 2);
    } else {
        // A second colon is refused, so an IPv6 address without brackets is never cut at its first
        // colon.
        const qsizetype colon = text.indexOf(':');
        if (colon < 0 || text.indexOf(':', colon + 1) >= 0)
            return std::nullopt;
        host = text.left(colon);
        port = text.mid(colon + 1);
    }
    const auto address = IpAddress::parse(QString::fromLatin1(host));
    ResolvedEndpoint endpoint;
    // A bracketed address is IPv6, an unbracketed one IPv4: no other reading.
    if (!address || address->isV6() != text.startsWith('[') || !isUnicastHost(*address)
        || !isPlainPort(port, &endpoint.port))
        return std::nullopt;
    endpoint.address = *address;
    return endpoint;
}

} // namespace

std::optional<AllowList> AllowList::parse(const QByteArray &text, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<AllowList> {
        if (error)
            *error = QStringLiteral("allow list refused: ") + why;
        return std::nullopt;
    };
    if (text.size() > kMaxBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(kMaxBytes));
    AllowList list;
    bool lanSeen = false;
    // The line feed that ends canonical's output leaves an empty last piece here, which the loop
    // skips.
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (line.isEmpty())
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return fail(where + QStringLiteral("not a \"key = value\" entry"));
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "api") {
            const auto endpoint = parseEndpoint(value);
            if (!endpoint)
                return fail(where
                    + QStringLiteral(
                        "not an address literal with a port (\"192.0.2.1:443\" or \"[2001:db8::1]:443\")"));
            // Checked before appending: the sixteenth address is taken, a seventeenth refuses the
            // list.
            if (list.api.size() == kMaxAddresses)
                return fail(QStringLiteral("more than %1 addresses").arg(kMaxAddresses));
            list.api << *endpoint;
        } else if (key == "lan") {
            if (lanSeen)
                return fail(where + QStringLiteral("lan given twice"));
            if (value != "yes" && value != "no")
                return fail(where + QStringLiteral("lan is \"yes\" or \"no\""));
            lanSeen = true;
            list.lan = value == "yes";
        } else {
            return fail(where + QStringLiteral("unknown key"));
        }
    }
    return list;
}

QByteArray AllowList::canonical() const
{
    QByteArray out;
    for (const ResolvedEndpoint &endpoint : api)
        out += "api = " + endpoint.toString().toLatin1() + '\n';
    out += lan ? "lan = yes\n" : "lan = no\n";
    return out;
}

} // namespace vesk::host
