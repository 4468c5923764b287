#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace vesk {

// One VPN server of the provider's catalogue. Two servers are told apart by
// `id`; there is deliberately no field-wise equality.
struct Server
{
    qint64 id = 0;
    QString name;
    QString hostname;
    std::optional<QString> public_ip;
    QString city;
    QString country_code;
    std::optional<QString> region_code;
    QString status;
    qint64 current_peers = 0;
    qint64 max_peers = 500;
    bool is_premium_only = false;

    // Throws RecordFormatError for a missing or mistyped required key.
    static Server fromJson(const QJsonObject &object);
    // The eleven keys; absent optional texts as null.
    QJsonObject toJson() const;
    // The same as JSON text, the keys in the order of the fields above.
    QByteArray toJsonText() const;

    bool isAvailable() const;
    double loadPercent() const;
};

// Display names and flags of the countries the catalogue uses.
class CountryLookup
{
public:
    CountryLookup() = delete;
    // The table's name, or the code unchanged when it is not in the table.
    static QString name(const QString &code);
    // The flag emoji, or the globe U+1F30D for an unknown code.
    static QString flag(const QString &code);
};

} // namespace vesk
