#pragma once

#include "core/models/optional_variant.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// One VPN server of the provider's catalogue. Two servers are told apart by
// `id`; there is deliberately no field-wise equality.
struct Server
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString hostname MEMBER hostname)
    Q_PROPERTY(QVariant public_ip READ publicIpValue)
    Q_PROPERTY(QString city MEMBER city)
    Q_PROPERTY(QString country_code MEMBER country_code)
    Q_PROPERTY(QVariant region_code READ regionCodeValue)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(qint64 current_peers MEMBER current_peers)
    Q_PROPERTY(qint64 max_peers MEMBER max_peers)
    Q_PROPERTY(bool is_premium_only MEMBER is_premium_only)
    Q_PROPERTY(bool isAvailable READ isAvailable)
    Q_PROPERTY(double loadPercent READ loadPercent)
    Q_PROPERTY(QString countryName READ countryName)
    Q_PROPERTY(QString flag READ flag)
public:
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

    QVariant publicIpValue() const { return optionalVariant(public_ip); }
    QVariant regionCodeValue() const { return optionalVariant(region_code); }
    QString countryName() const;
    QString flag() const;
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
