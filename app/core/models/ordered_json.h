#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <utility>
#include <vector>

namespace vesk {

// Writes a JSON object whose keys keep the given order (QJsonObject sorts
// them). Values are either JSON values or texts that already are JSON.
class OrderedJson
{
public:
    OrderedJson &add(const QString &key, const QJsonValue &value);
    OrderedJson &addRaw(const QString &key, const QByteArray &json);
    QByteArray toJson() const;

    static QByteArray encode(const QJsonValue &value);

private:
    std::vector<std::pair<QString, QByteArray>> m_members;
};

} // namespace vesk

namespace vesk {

// A JSON object from alternating keys and values. For coroutines: GCC 12
// miscompiles initializer lists (QJsonObject{{k, v}}) inside them.
inline void addMembers(QJsonObject &)
{
}
template<class Value, class... Rest>
void addMembers(QJsonObject &object, const QString &key, Value &&value, Rest &&...rest)
{
    object.insert(key, QJsonValue(std::forward<Value>(value)));
    addMembers(object, std::forward<Rest>(rest)...);
}
template<class... Members>
QJsonObject jsonObject(Members &&...members)
{
    QJsonObject object;
    addMembers(object, std::forward<Members>(members)...);
    return object;
}

} // namespace vesk
