#pragma once

#include "ip_address.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vesk {

// A configuration the tunnel refuses. The message names the line and the
// rule, never the line's content (it may hold a key).
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const QString &message);
};

struct IpPrefix
{
    IpAddress address;
    int length = 0;

    bool isDefaultRoute() const { return length == 0; }
    bool isV6() const { return address.isV6(); }
    // The network: host bits cleared ("10.0.0.7/24" → "10.0.0.0/24").
    IpPrefix masked() const;
    QString toString() const;
    friend bool operator==(const IpPrefix &, const IpPrefix &) = default;
};

struct Endpoint
{
    QString host; // an IP literal or a host name
    quint16 port = 0;
    QString toString() const; // IPv6 literals in brackets
};

struct WireGuardPeer
{
    QByteArray publicKey; // 32 bytes
    std::optional<QByteArray> presharedKey;
    QList<IpPrefix> allowedIps;
    std::optional<Endpoint> endpoint;
    std::optional<int> persistentKeepalive;
};

// A WireGuard configuration that passed every check.
struct WireGuardConfig
{
    QByteArray privateKey; // 32 bytes
    QList<IpPrefix> addresses;
    QList<IpAddress> dns;
    QStringList dnsSearch;
    std::optional<int> mtu;
    std::optional<quint16> listenPort;
    QList<WireGuardPeer> peers;

    // Parses and checks a configuration: sections and keys are case-
    // insensitive, a BOM, CR and # comments are ignored, values are comma
    // lists and repeated keys add up. Refuses commands (PreUp, PostUp,
    // PreDown, PostDown), SaveConfig = true, a Table other than auto, FwMark,
    // unknown keys and sections, a second [Interface], malformed keys,
    // addresses, ports and numbers, short IPv4 forms ("127.1"), and an
    // Address with a /0 prefix.
    static WireGuardConfig parse(const QByteArray &text);

    // The same configuration, written the one way this system writes it.
    QByteArray canonical() const;
    // A peer routes everything (0.0.0.0/0 or ::/0): the kill switch and
    // policy routing apply.
    bool routesEverything() const;
};

QByteArray encodeKey(const QByteArray &key); // standard base64

} // namespace vesk
