/*
 * Reads typed values out of JSON objects and throws RecordFormatError on the first mismatch. Each
 * require function fetches the value, checks its JSON type before converting, and hands a mismatch
 * to fail, which words the message. Each optional function first tests for a missing or null key
 * and then leaves the rest to its require twin, so the type rules live in one place. Date-times go
 * one step further: the text is read first and then parsed.
 */
#include "json_reader.h"

#include <QRegularExpression>

#include <cmath>

namespace vesk {

RecordFormatError::RecordFormatError(const QString &what) : std::runtime_error(what.toStdString())
{
}

namespace json {

namespace {

// Words for the "got" part of a failure message; a missing key is Undefined and reads as
// "nothing".
QString typeName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("text");
    case QJsonValue::Array:
        return QStringLiteral("a list");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// Throws on every path, so callers may convert the value right after their check. A text under
// "id" gives: "id": expected an integer, got text.
[[noreturn]] void fail(const QString &key, const char *expected, const QJsonValue &value)
{
    throw RecordFormatError(
        QStringLiteral("\"%1\": expected %2, got %3").arg(key, QString::fromLatin1(expected), typeName(value)));
}

// QJsonObject::value gives Undefined for a missing key, which is distinct from an explicit null;
// both count as absent here.
bool absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

bool isInteger(const QJsonValue &value)
{
    // JSON has one number type, so whole numbers are told apart by value: 5.0 passes as 5, while
    // 5.5 differs from its truncation and fails.
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.3e18;
}

} // namespace

qint64 requireInt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!isInteger(value))
        fail(key, "an integer", value);
    return value.toInteger();
}

std::optional<qint64> optionalInt(const QJsonObject &object, const QString &key)
{
    // Only absence gives nullopt; a present value of the wrong type still throws from requireInt.
    if (absent(object.value(key)))
        return std::nullopt;
    return requireInt(object, key);
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail(key, "text", value);
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireString(object, key);
}

bool requireBool(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        fail(key, "a boolean", value);
    return value.toBool();
}

std::optional<bool> optionalBool(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireBool(object, key);
}

double requireNumber(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        fail(key, "a number", value);
    return value.toDouble();
}

std::optional<double> optionalNumber(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireNumber(object, key);
}

QJsonObject requireObject(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        fail(key, "an object", value);
    return value.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireObject(object, key);
}

QJsonArray requireArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        fail(key, "a list", value);
    return value.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireArray(object, key);
}

QJsonObject objectAt(const QJsonArray &array, qsizetype index)
{
    // An index outside the array gives Undefined, so it fails below like any element that is not
    // an object.
    const QJsonValue value = array.at(index);
    // The index stands in for the key, so the message names the third element as "[2]".
    if (!value.isObject())
        fail(QStringLiteral("[%1]").arg(index), "an object", value);
    return value.toObject();
}

std::optional<QDateTime> parseDateTime(const QString &text)
{
    // Date, "T" or a blank, time with an optional fraction of up to six
    // digits, then an optional zone: Z or +hh:mm / +hhmm.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$)"));
    // The pattern is anchored at both ends, so blanks around the text are trimmed first and any
    // other extra text means no match.
    const auto match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern only counts digits; a date such as 2024-02-30 gets this far and is turned down
    // by isValid below.
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // Pads or cuts the fraction to three digits: "5" becomes "500", and "123456" becomes "123",
    // cut rather than rounded.
    const int msecs = match.captured(7).isEmpty() ? 0 : match.captured(7).leftJustified(3, u'0').left(3).toInt();
    // Without seconds, capture 6 is empty and toInt gives 0.
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msecs);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = match.captured(8);
    // A text without a zone is taken as the computer's local time, not as UTC.
    if (zone.isEmpty())
        return QDateTime(date, time, Qt::LocalTime);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, Qt::UTC);
    const int sign = zone.startsWith(u'-') ? -1 : 1;
    // Without the colon both spellings look alike: "+05:30" gives "0530", so the offset is 5 *
    // 3600 + 30 * 60 = 19800 seconds. For "+05" the minutes part is empty and counts as 0.
    const QString digits = QString(zone.mid(1)).remove(u':');
    const int offset = sign * (digits.left(2).toInt() * 3600 + digits.mid(2, 2).toInt() * 60);
    return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

QDateTime requireDateTime(const QJsonObject &object, const QString &key)
{
    const QString text = requireString(object, key);
    // Text that is present but does not parse throws here, also when reached through
    // optionalDateTime.
    const auto parsed = parseDateTime(text);
    if (!parsed)
        throw RecordFormatError(QStringLiteral("\"%1\": \"%2\" is not a date-time").arg(key, text));
    return *parsed;
}

std::optional<QDateTime> optionalDateTime(const QJsonObject &object, const QString &key)
{
    if (absent(object.value(key)))
        return std::nullopt;
    return requireDateTime(object, key);
}

} // namespace json
} // namespace vesk
