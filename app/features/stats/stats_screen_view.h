#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <vector>

namespace vesk {

// The statistics screen's own figures: the server shown (the selected one,
// else the recommended one), and whether the upgrade promotion takes the
// place of the throughput card.
class StatsScreenView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY changed)
    // "Lagos (NG)"; "—" without a server.
    Q_PROPERTY(QString serverName READ serverName NOTIFY changed)
    // "38%"; "—" without a server.
    Q_PROPERTY(QString serverLoad READ serverLoad NOTIFY changed)
    // Public IP, else host name; "—" without a server.
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY changed)
    Q_PROPERTY(bool showUpgradePromo READ showUpgradePromo NOTIFY changed)
    Q_PROPERTY(QVariantList downloadHistory READ downloadHistory NOTIFY changed)
    Q_PROPERTY(QVariantList uploadHistory READ uploadHistory NOTIFY changed)
public:
    using QObject::QObject;

    bool hasServer() const { return m_hasServer; }
    QString serverName() const { return m_serverName; }
    QString serverLoad() const { return m_serverLoad; }
    QString serverAddress() const { return m_serverAddress; }
    bool showUpgradePromo() const { return m_showUpgradePromo; }
    QVariantList downloadHistory() const { return m_download; }
    QVariantList uploadHistory() const { return m_upload; }

    void attach(ProviderContainer &container);

    // "Learn more": the web registration page, not waited for.
    Q_INVOKABLE void openRegisterPage();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void update();

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    bool m_hasServer = false;
    QString m_serverName;
    QString m_serverLoad;
    QString m_serverAddress;
    bool m_showUpgradePromo = false;
    QVariantList m_download;
    QVariantList m_upload;
};

} // namespace vesk
