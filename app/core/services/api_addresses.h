#pragma once

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk {

// The backend API's addresses and port as the kill switch's allow list
// takes them ("192.0.2.1:443", "[2001:db8::1]:443"), so that a connect can
// still reach the backend while the kill switch holds the network closed.
// Resolved at each connect, while the network is open; a lookup that fails
// or takes longer than `timeout` (as it does while the network is closed)
// gives the last good answer for the same host. Loopback, link-local and
// multicast addresses are left out: loopback is always let out, and the
// others name no backend. At most kMaxAddresses.
class ApiAddresses
{
public:
    static constexpr qsizetype kMaxAddresses = 16;

    // Resolves a host name within a time; nothing when it failed or took
    // longer. The system's resolver (QHostInfo) unless a test gives another.
    using Lookup = std::function<QCoro::Task<std::optional<QList<QHostAddress>>>(QString, std::chrono::milliseconds)>;
    static QCoro::Task<std::optional<QList<QHostAddress>>> systemLookup(
        QString host, std::chrono::milliseconds timeout);

    ApiAddresses(std::function<QString()> apiBaseUrl, std::chrono::milliseconds timeout, Lookup lookup = systemLookup);

    QCoro::Task<QStringList> current();

private:
    std::function<QString()> m_apiBaseUrl;
    std::chrono::milliseconds m_timeout;
    Lookup m_lookup;
    QString m_lastHost;
    QStringList m_last;
};

} // namespace vesk
