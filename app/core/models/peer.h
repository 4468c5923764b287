/*
 * Describes a registered device and the server it is bound to as plain values that QML can read.
 * Peer::fromJson fills the typed fields; QML then reads the plain ones directly and the optional
 * ones through getters that turn an absent value into null.
 */
#pragma once

#include "core/models/optional_variant.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// The server a peer is bound to, as embedded in a peer.
struct PeerServer
{
    // A gadget exposes its properties without being a QObject, so the record stays copyable and
    // has no change signals.
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString city MEMBER city)
public:
    qint64 id = 0;
    QString city;
    static PeerServer fromJson(const QJsonObject &object);
};

// One device registered on the signed-in account.
struct Peer
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QVariant device_name READ deviceNameValue)
    Q_PROPERTY(QVariant device_type READ deviceTypeValue)
    Q_PROPERTY(QString protocol MEMBER protocol)
    Q_PROPERTY(bool is_active MEMBER is_active)
    Q_PROPERTY(QVariant total_data_transferred READ totalDataTransferredValue)
    Q_PROPERTY(QVariant server READ serverValue)
public:
    qint64 id = 0;
    std::optional<QString> device_name;
    std::optional<QString> device_type;
    QString protocol;
    bool is_active = false;
    std::optional<QString> total_data_transferred; // preformatted, shown as is
    std::optional<PeerServer> server;

    static Peer fromJson(const QJsonObject &object);

    QVariant deviceNameValue() const { return optionalVariant(device_name); }
    QVariant deviceTypeValue() const { return optionalVariant(device_type); }
    QVariant totalDataTransferredValue() const { return optionalVariant(total_data_transferred); }
    // Carries a PeerServer gadget, so QML can read its id and city.
    QVariant serverValue() const { return optionalVariant(server); }
};

} // namespace vesk
