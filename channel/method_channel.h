#pragma once

// Named channels between the app library and its executable. Nothing is
// shared in memory across them: a method call is encoded to bytes (CBOR),
// delivered asynchronously on the UI thread, and answered with bytes that
// decode to a success value, an error (code, message, details) or "not
// implemented" (an empty answer).

#include <QByteArray>
#include <QCborValue>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace vesk::channel {

struct MethodCall
{
    QString method;
    QCborValue arguments;
};

// The decoded answer to a method call.
struct MethodResult
{
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QCborValue value; // success value, or error details
    QString code; // error only
    QString message; // error only
};

QByteArray encodeCall(const MethodCall &call);
std::optional<MethodCall> decodeCall(const QByteArray &bytes);
QByteArray encodeSuccess(const QCborValue &value);
QByteArray encodeError(const QString &code, const QString &message, const QCborValue &details = {});
MethodResult decodeResult(const QByteArray &bytes);

// Carries encoded messages between the two sides. The executable owns it and
// installs handlers; the app sends.
class BinaryMessenger
{
public:
    using Reply = std::function<void(const QByteArray &answer)>;
    using Handler = std::function<void(const QByteArray &message, Reply reply)>;

    virtual ~BinaryMessenger() = default;
    virtual void setHandler(const QString &channel, Handler handler) = 0;
    // The reply comes later on the UI thread, never inside send(); an empty
    // answer when nobody handles the channel.
    virtual void send(const QString &channel, const QByteArray &message, Reply reply) = 0;
};

// The executable's messenger: handlers keyed by channel name.
class ChannelRegistry : public BinaryMessenger
{
public:
    void setHandler(const QString &channel, Handler handler) override;
    void send(const QString &channel, const QByteArray &message, Reply reply) override;

private:
    QHash<QString, Handler> m_handlers;
};

// Serves method calls on one channel: handler(call, respond). Unknown
// methods are the handler's to answer with notImplemented().
class MethodCallHandler
{
public:
    using Respond = BinaryMessenger::Reply;
    static BinaryMessenger::Handler wrap(std::function<void(const MethodCall &, Respond)> handler);
    static QByteArray notImplemented() { return {}; }
};

} // namespace vesk::channel
