/*
 * Turns method calls and their answers into CBOR bytes and back, and routes the bytes to a handler
 * by channel name. A call passes through encodeCall, send and a queued lookup to decodeCall in the
 * wrapped handler; the answer returns through the reply for decodeResult to sort out. Encoders and
 * decoders must agree on the map keys and on the order of the array elements.
 */
#include "method_channel.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QMetaObject>

namespace vesk::channel {

namespace {
// The first array element tells the two answer shapes apart: [0, value] or [1, code, message,
// details].
constexpr qint64 kSuccess = 0;
constexpr qint64 kError = 1;
} // namespace

QByteArray encodeCall(const MethodCall &call)
{
    QCborMap map;
    map.insert(QStringLiteral("method"), call.method);
    map.insert(QStringLiteral("args"), call.arguments);
    return QCborValue(map).toCbor();
}

std::optional<MethodCall> decodeCall(const QByteArray &bytes)
{
    QCborParserError error {};
    const QCborValue value = QCborValue::fromCbor(bytes, &error);
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    const QCborValue method = map.value(QStringLiteral("method"));
    if (!method.isString())
        return std::nullopt;
    // A call without "args" still decodes, with undefined arguments, so checking them is left to
    // the handler.
    return MethodCall {method.toString(), map.value(QStringLiteral("args"))};
}

QByteArray encodeSuccess(const QCborValue &value)
{
    return QCborValue(QCborArray {kSuccess, value}).toCbor();
}

QByteArray encodeError(const QString &code, const QString &message, const QCborValue &details)
{
    return QCborValue(QCborArray {kError, code, message, details}).toCbor();
}

MethodResult decodeResult(const QByteArray &bytes)
{
    MethodResult result;
    if (bytes.isEmpty())
        return result;
    QCborParserError error {};
    // toArray() yields an empty array for any other CBOR type, so the isEmpty() test below refuses
    // those as well as [].
    const QCborArray array = QCborValue::fromCbor(bytes, &error).toArray();
    if (error.error != QCborError::NoError || array.isEmpty()) {
        result.kind = MethodResult::Kind::Error;
        result.code = QStringLiteral("CHANNEL_ERROR");
        result.message = QStringLiteral("Malformed answer on the channel");
        return result;
    }
    if (array.at(0).toInteger() == kSuccess) {
        result.kind = MethodResult::Kind::Success;
        result.value = array.at(1);
    } else {
        // Reading past the end gives undefined, not a crash: [1, "X"] becomes code "X" with an
        // empty message.
        result.kind = MethodResult::Kind::Error;
        result.code = array.at(1).toString();
        result.message = array.at(2).toString();
        result.value = array.at(3);
    }
    return result;
}

void ChannelRegistry::setHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void ChannelRegistry::send(const QString &channel, const QByteArray &message, Reply reply)
{
    // Queued so that a caller never sees its answer before send() returns.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, channel, message, reply = std::move(reply)] {
            // Looked up on delivery, so a handler changed after send() already counts. The copy
            // stays valid if the handler replaces its own registration while running.
            const auto handler = m_handlers.value(channel);
            if (!handler) {
                reply({});
                return;
            }
            handler(message, reply);
        },
        Qt::QueuedConnection);
}

BinaryMessenger::Handler MethodCallHandler::wrap(std::function<void(const MethodCall &, Respond)> handler)
{
    return [handler = std::move(handler)](const QByteArray &message, BinaryMessenger::Reply reply) {
        const auto call = decodeCall(message);
        if (!call) {
            reply(encodeError(QStringLiteral("BAD_CALL"), QStringLiteral("Malformed method call")));
            return;
        }
        handler(*call, std::move(reply));
    };
}

} // namespace vesk::channel
