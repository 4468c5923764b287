/*
 * Turns the API's base URL into a short list of address and port texts. current() uses a host that
 * is already an address as it is and otherwise waits for the lookup; literals() then normalises,
 * filters and limits the result. The last list that was not empty is kept with its host as the
 * fallback. systemLookup() turns the callback of QHostInfo into a signal, so that a coroutine can
 * wait for it with a time limit.
 */
#include "api_addresses.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QUrl>

#include <memory>

namespace vesk {

namespace {

// Carries a lookup's answer to the coroutine waiting for it.
class LookupAnswer : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void answered(const QHostInfo &info);
};

QString literal(const QHostAddress &address, int port)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]:%2").arg(address.toString()).arg(port)
        : QStringLiteral("%1:%2").arg(address.toString()).arg(port);
}

// An address with a scope id has a meaning on one network interface only, so it is left out along
// with the wildcard and broadcast addresses.
bool namesABackend(const QHostAddress &address)
{
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal() && !address.isMulticast()
        && address.scopeId().isEmpty() && address != QHostAddress::AnyIPv4 && address != QHostAddress::AnyIPv6
        && address != QHostAddress::Broadcast;
}

QStringList literals(const QList<QHostAddress> &addresses, int port)
{
    QStringList out;
    for (const QHostAddress &address : addresses) {
        // An IPv4 address in IPv6 form is written the IPv4 way.
        bool isV4 = false;
        const quint32 v4 = address.toIPv4Address(&isV4);
        const QHostAddress plain = isV4 ? QHostAddress(v4) : address;
        const QString text = literal(plain, port);
        if (namesABackend(plain) && !out.contains(text) && out.size() < ApiAddresses::kMaxAddresses)
            out << text;
    }
    return out;
}

} // namespace

ApiAddresses::ApiAddresses(std::function<QString()> apiBaseUrl, std::chrono::milliseconds timeout, Lookup lookup)
    : m_apiBaseUrl(std::move(apiBaseUrl)), m_timeout(timeout), m_lookup(std::move(lookup))
{
}

QCoro::Task<std::optional<QList<QHostAddress>>> ApiAddresses::systemLookup(
    QString host, std::chrono::milliseconds timeout)
{
    const auto answer = std::make_unique<LookupAnswer>();
    // The answer object is also the lookup's context, so a result arriving after this coroutine
    // has ended is not delivered to a destroyed receiver.
    const int id = QHostInfo::lookupHost(
        host, answer.get(), [receiver = answer.get()](const QHostInfo &info) { Q_EMIT receiver->answered(info); });
    const auto info = co_await qCoro(answer.get(), &LookupAnswer::answered, timeout);
    if (!info) {
        QHostInfo::abortHostLookup(id);
        qDebug().noquote() << "ApiAddresses: resolving the API's host failed: no answer in time";
        co_return std::nullopt;
    }
    if (info->error() != QHostInfo::NoError) {
        qDebug().noquote() << "ApiAddresses: resolving the API's host failed:" << info->errorString();
        co_return std::nullopt;
    }
    co_return info->addresses();
}

QCoro::Task<QStringList> ApiAddresses::current()
{
    const QUrl url(m_apiBaseUrl());
    const QString host = url.host();
    if (host.isEmpty())
        co_return QStringList {};
    // An explicit port wins; otherwise http gives 80 and every other scheme 443.
    const int port = url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
    if (QHostAddress address; address.setAddress(host))
        co_return literals({address}, port);

    const Lookup lookup = m_lookup;
    const auto addresses = co_await lookup(host, m_timeout);
    // A lookup that succeeds with nothing but left-out addresses counts as failed here and does
    // not overwrite the last good list.
    const QStringList found = addresses ? literals(*addresses, port) : QStringList {};
    if (!found.isEmpty()) {
        m_lastHost = host;
        m_last = found;
        co_return found;
    }
    // The hosts must match, or a changed base URL would get the addresses of the old one. Before
    // the first success the result is an empty list.
    co_return host == m_lastHost ? m_last : QStringList {};
}

} // namespace vesk

#include "api_addresses.moc"
