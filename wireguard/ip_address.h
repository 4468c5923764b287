#pragma once

#include <QString>

#include <array>
#include <optional>

namespace vesk {

// An IPv4 or IPv6 address, read and written the one way the kernel's tools
// read it, so a literal cannot mean one thing here and another in `ip`, `nft`
// or the UAPI. Kept to what the tunnel needs; it spares the windowless roles
// the network library.
class IpAddress
{
public:
    enum class Family { None, V4, V6 };

    IpAddress() = default;

    // A plain literal: IPv4 as four dotted decimal numbers without leading
    // zeros (not "127.1", "1.2.3" or "010.0.0.1", which inet_aton would read
    // as other addresses), IPv6 in colon form without a scope id.
    static std::optional<IpAddress> parse(const QString &text);
    // The first address a host name resolves to.
    static std::optional<IpAddress> resolve(const QString &hostName);

    bool isNull() const { return m_family == Family::None; }
    bool isV6() const { return m_family == Family::V6; }
    Family family() const { return m_family; }
    int bitLength() const { return isV6() ? 128 : 32; }
    QString toString() const;

    // The network of a prefix: the bits after `length` cleared.
    IpAddress masked(int length) const;
    bool isInSubnet(const IpAddress &network, int length) const;

    friend bool operator==(const IpAddress &, const IpAddress &) = default;

private:
    Family m_family = Family::None;
    std::array<unsigned char, 16> m_bytes {};
};

} // namespace vesk
