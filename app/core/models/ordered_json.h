#pragma once

#include <QByteArray>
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
