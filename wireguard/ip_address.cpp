/*
 * Converts addresses between text, host names and a 16-byte array tagged with a family, and does
 * the prefix arithmetic on that array. IPv4 fills the first four bytes and leaves the rest zero,
 * which the defaulted equality relies on, since it compares the whole array. Parsing and resolving
 * both begin from a zeroed address and set the family once the bytes are in place, so failure
 * yields an empty optional and not a half-filled address.
 */
#include "ip_address.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace vesk {

std::optional<IpAddress> IpAddress::parse(const QString &text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || text.size() != latin.size() || latin.contains('\0'))
        return std::nullopt;
    IpAddress address;
    // glibc's inet_pton takes exactly a.b.c.d for IPv4, with no leading zero.
    if (!latin.contains(':')) {
        if (::inet_pton(AF_INET, latin.constData(), address.m_bytes.data()) != 1)
            return std::nullopt;
        address.m_family = Family::V4;
        return address;
    }
    if (::inet_pton(AF_INET6, latin.constData(), address.m_bytes.data()) != 1)
        return std::nullopt;
    address.m_family = Family::V6;
    return address;
}

std::optional<IpAddress> IpAddress::resolve(const QString &hostName)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *results = nullptr;
    if (::getaddrinfo(hostName.toLatin1().constData(), nullptr, &hints, &results) != 0)
        return std::nullopt;
    std::optional<IpAddress> found;
    // The bytes are copied out of the first IPv4 or IPv6 entry, so nothing points into the list
    // when it is freed.
    for (const addrinfo *entry = results; entry && !found; entry = entry->ai_next) {
        IpAddress address;
        if (entry->ai_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ai_addr);
            std::memcpy(address.m_bytes.data(), &in->sin_addr, 4);
            address.m_family = Family::V4;
            found = address;
        } else if (entry->ai_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(entry->ai_addr);
            std::memcpy(address.m_bytes.data(), &in6->sin6_addr, 16);
            address.m_family = Family::V6;
            found = address;
        }
    }
    ::freeaddrinfo(results);
    return found;
}

QString IpAddress::toString() const
{
    if (isNull())
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(isV6() ? AF_INET6 : AF_INET, m_bytes.data(), text, sizeof text);
    return QString::fromLatin1(text);
}

IpAddress IpAddress::masked(int length) const
{
    IpAddress network = *this;
    const int bytes = bitLength() / 8;
    for (int i = 0; i < bytes; ++i) {
        // How many leading bits of byte i survive. For 20 these are 8, 8, 4 and 0; shifting 0xff00
        // right by 4 gives 0xff0, whose low byte 0xf0 is the mask, while 8 gives 0xff and 0 gives
        // 0x00.
        const int keep = std::clamp(length - i * 8, 0, 8);
        network.m_bytes[static_cast<size_t>(i)] &= static_cast<unsigned char>(0xff00 >> keep);
    }
    return network;
}

bool IpAddress::isInSubnet(const IpAddress &network, int length) const
{
    // Both sides are masked, so `network` may carry host bits. Two null addresses would compare
    // equal, hence the first test.
    return !isNull() && m_family == network.m_family && masked(length) == network.masked(length);
}

} // namespace vesk
