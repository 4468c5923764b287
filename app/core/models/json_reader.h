#pragma once

// Strict readers of the backend's JSON: a required key that is missing, null
// or of another JSON type fails the whole read with RecordFormatError; an
// optional key may be missing or null, but when present must have its type.
// Integers must be JSON numbers without a fraction (text never counts).

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vesk {

class RecordFormatError : public std::runtime_error
{
public:
    explicit RecordFormatError(const QString &what);
};

namespace json {

qint64 requireInt(const QJsonObject &object, const QString &key);
std::optional<qint64> optionalInt(const QJsonObject &object, const QString &key);
QString requireString(const QJsonObject &object, const QString &key);
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
bool requireBool(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
double requireNumber(const QJsonObject &object, const QString &key);
std::optional<double> optionalNumber(const QJsonObject &object, const QString &key);
QJsonObject requireObject(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
QJsonArray requireArray(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
// An element of a list that must be an object.
QJsonObject objectAt(const QJsonArray &array, qsizetype index);

// ISO 8601 date-times as the backend sends them (with or without a zone or
// a fraction); none when the text does not parse.
std::optional<QDateTime> parseDateTime(const QString &text);
QDateTime requireDateTime(const QJsonObject &object, const QString &key);
std::optional<QDateTime> optionalDateTime(const QJsonObject &object, const QString &key);

// Reads every element of a list with `read`; one bad element fails the list.
template<class T, class Read>
QList<T> readList(const QJsonArray &array, Read read)
{
    QList<T> list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        list.append(read(objectAt(array, i)));
    return list;
}

} // namespace json
} // namespace vesk
