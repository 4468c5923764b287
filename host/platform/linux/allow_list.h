#pragma once

#include "firewall.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesk::host {

// What the kill switch lets out besides the tunnel, so that while it holds
// the network closed (connecting, or after the tunnel died) the backend can
// still be reached: TCP to the backend API's addresses and port, resolved by
// the desktop while the network was open, and with `lan` the local networks.
// The desktop writes it, so root reads it as hostile input: one entry a line,
//   api = 203.0.113.5:443
//   api = [2001:db8::5]:443
//   lan = yes | no
// IP literals only (no names, no prefixes), ports 1–65535, at most
// kMaxAddresses entries, nothing else.
struct AllowList
{
    static constexpr qsizetype kMaxAddresses = 16;
    static constexpr qsizetype kMaxBytes = 4096;
    static constexpr auto kFileName = "veskvpn.allow";

    QList<ResolvedEndpoint> api;
    bool lan = false;

    // The list, or nothing and a clear reason in `error`.
    static std::optional<AllowList> parse(const QByteArray &text, QString *error);
    // The same list, written the one way this system writes it.
    QByteArray canonical() const;
    bool isEmpty() const { return api.isEmpty() && !lan; }
};

} // namespace vesk::host
