/*
 * Collects members as already encoded JSON texts and joins them in the order they were added.
 */
#include "ordered_json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk {

QByteArray OrderedJson::encode(const QJsonValue &value)
{
    // QJsonDocument encodes only arrays and objects: wrap and unwrap.
    const QByteArray wrapped = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: "[5]" becomes "5".
    return wrapped.mid(1, wrapped.size() - 2);
}

OrderedJson &OrderedJson::add(const QString &key, const QJsonValue &value)
{
    return addRaw(key, encode(value));
}

OrderedJson &OrderedJson::addRaw(const QString &key, const QByteArray &json)
{
    // The text is neither parsed nor checked, and a repeated key is written twice.
    m_members.emplace_back(key, json);
    return *this;
}

QByteArray OrderedJson::toJson() const
{
    QByteArray out = "{";
    for (const auto &[key, value] : m_members) {
        if (out.size() > 1)
            out += ',';
        // Encoding the key adds its quotes and escapes.
        out += encode(key) + ':' + value;
    }
    return out + '}';
}

} // namespace vesk
