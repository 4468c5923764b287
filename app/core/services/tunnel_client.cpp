#include "tunnel_client.h"

#include "method_channel.h"
#include "tunnel_contract.h"

#include <QCborArray>
#include <QCborMap>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vesk {

namespace contract = channel::tunnel;

namespace {

// The answer to one call. The messenger's reply callback holds only this, so
// it may fire after the caller, the client or the awaiting coroutine is gone.
struct PendingAnswer
{
    std::optional<QByteArray> bytes;
    std::coroutine_handle<> waiter;
};

class AnswerAwaiter
{
public:
    explicit AnswerAwaiter(std::shared_ptr<PendingAnswer> pending) : m_pending(std::move(pending)) { }
    // A coroutine frame destroyed while it waits is never resumed. (QCoro
    // awaits a copy; only the copy that suspended lets go.)
    ~AnswerAwaiter()
    {
        if (m_suspended)
            m_pending->waiter = {};
    }

    bool await_ready() const noexcept { return m_pending->bytes.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept
    {
        m_suspended = true;
        m_pending->waiter = waiter;
    }
    QByteArray await_resume() { return std::move(*m_pending->bytes); }

private:
    std::shared_ptr<PendingAnswer> m_pending;
    bool m_suspended = false;
};

std::shared_ptr<PendingAnswer> send(channel::BinaryMessenger *messenger, const QString &method, QCborValue arguments)
{
    if (!messenger)
        throw TunnelChannelUnavailable(QStringLiteral("no tunnel channel: the executable handed over no messenger"));
    auto pending = std::make_shared<PendingAnswer>();
    messenger->send(QString::fromLatin1(contract::kChannel), channel::encodeCall({method, std::move(arguments)}),
        [pending](const QByteArray &answer) {
            pending->bytes = answer;
            if (const auto waiter = std::exchange(pending->waiter, {}))
                waiter.resume();
        });
    return pending;
}

// The success value, or the answer's error thrown.
QCborValue valueOf(const QString &method, const QByteArray &answer)
{
    const channel::MethodResult result = channel::decodeResult(answer);
    switch (result.kind) {
    case channel::MethodResult::Kind::Success:
        return result.value;
    case channel::MethodResult::Kind::NotImplemented:
        throw TunnelChannelUnavailable(
            QStringLiteral("%1 is not served on %2").arg(method, QString::fromLatin1(contract::kChannel)));
    case channel::MethodResult::Kind::Error:
        break;
    }
    // decodeResult reads a missing message as an empty one; the texts made
    // from it tell the two apart.
    QCborParserError parsed {};
    const QCborValue raw = QCborValue::fromCbor(answer, &parsed);
    const bool gaveNone = parsed.error == QCborError::NoError && raw.isArray() && !raw.toArray().at(2).isString();
    throw TunnelChannelError(result.code, gaveNone ? QStringLiteral("null") : result.message);
}

// Sends one call and waits for its answer. Touches nothing but its own frame
// once it waits, so the client may be destroyed meanwhile.
QCoro::Task<QCborValue> call(channel::BinaryMessenger *messenger, QString method, QCborValue arguments)
{
    const QByteArray answer = co_await AnswerAwaiter(send(messenger, method, std::move(arguments)));
    co_return valueOf(method, answer);
}

QCborValue configArgument(const QString &config, const QStringList &allow, bool lanAccess)
{
    QCborMap map;
    map.insert(QString::fromLatin1(contract::key::kConfig), config);
    if (!allow.isEmpty())
        map.insert(QString::fromLatin1(contract::key::kAllow), QCborArray::fromStringList(allow));
    if (lanAccess)
        map.insert(QString::fromLatin1(contract::key::kLan), true);
    return map;
}

} // namespace

TunnelChannelError::TunnelChannelError(QString code, QString message)
    : std::runtime_error(QStringLiteral("%1: %2").arg(code, message).toStdString()),
      m_code(std::move(code)),
      m_message(std::move(message))
{
}

TunnelChannelUnavailable::TunnelChannelUnavailable(const QString &what) : std::runtime_error(what.toStdString())
{
}

QCoro::Task<> TunnelClient::start(QString config, QStringList allow, bool lanAccess)
{
    co_await call(
        m_messenger, QString::fromLatin1(contract::method::kStartTunnel), configArgument(config, allow, lanAccess));
}

QCoro::Task<> TunnelClient::stop()
{
    co_await call(m_messenger, QString::fromLatin1(contract::method::kStopTunnel), QCborValue());
}

QCoro::Task<std::optional<TunnelTraffic>> TunnelClient::stats()
{
    co_return decodeStats(co_await call(m_messenger, QString::fromLatin1(contract::method::kGetStats), QCborValue()));
}

std::optional<TunnelTraffic> TunnelClient::decodeStats(const QCborValue &answer)
{
    if (!answer.isMap())
        return std::nullopt;
    const QCborMap map = answer.toMap();
    const QCborValue rx = map.value(QString::fromLatin1(contract::key::kRxBytes));
    const QCborValue tx = map.value(QString::fromLatin1(contract::key::kTxBytes));
    // -1 (or any other negative) is "not known"; so is a count of another type.
    if (!rx.isInteger() || !tx.isInteger() || rx.toInteger() < 0 || tx.toInteger() < 0)
        return std::nullopt;
    TunnelTraffic traffic {rx.toInteger(), tx.toInteger(), std::nullopt};
    // A host that does not tell the handshake still tells the counters.
    const QCborValue handshake = map.value(QString::fromLatin1(contract::key::kLastHandshake));
    if (handshake.isInteger() && handshake.toInteger() > 0)
        traffic.lastHandshake = std::chrono::seconds(handshake.toInteger());
    return traffic;
}

QCoro::Task<bool> TunnelClient::status()
{
    const QString method = QString::fromLatin1(contract::method::kGetStatus);
    const QCborValue running = co_await call(m_messenger, method, QCborValue());
    if (!running.isBool())
        throw TunnelChannelError(
            QString::fromLatin1(kBadAnswer), method + QStringLiteral(" answered something other than a boolean"));
    co_return running.toBool();
}

} // namespace vesk
