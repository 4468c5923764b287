#pragma once

#include "core/bridge/cell_value.h"
#include "core/models/server.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>

#include <optional>

namespace vesk {

// The connection details sheet's view type: the tunnel's addresses, the
// security switches (the same settings as the settings screen), the
// quick-connect chips and the upgrade page.
class ConnectionDetailsController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY settingsChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY settingsChanged)
    // Empty while not known.
    Q_PROPERTY(QString networkIp READ networkIp NOTIFY addressesChanged)
    Q_PROPERTY(QString dns READ dns NOTIFY addressesChanged)
    Q_PROPERTY(QString publicIp READ publicIp NOTIFY addressesChanged)
    // One map per chip: id, flag, country, city, bars, gradeColor, selected.
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)

public:
    using QObject::QObject;

    void classBegin() override;
    void componentComplete() override { }

    bool killSwitch() const { return m_killSwitch && m_killSwitch->get(); }
    bool autoConnect() const { return m_autoConnect && m_autoConnect->get(); }
    QString networkIp() const { return m_networkIp ? m_networkIp->get() : QString(); }
    QString dns() const { return m_dns ? m_dns->get() : QString(); }
    QString publicIp() const { return m_publicIp ? m_publicIp->get() : QString(); }
    QVariantList chips() const;

    Q_INVOKABLE void setKillSwitch(bool on);
    Q_INVOKABLE void setAutoConnect(bool on);
    // Selects the chip's server and connects or disconnects, without waiting.
    Q_INVOKABLE void chipTap(qint64 serverId);
    Q_INVOKABLE void openUpgrade();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openServers();

Q_SIGNALS:
    void settingsChanged();
    void addressesChanged();
    void chipsChanged();

private:
    ProviderContainer &container() const { return *m_container; }
    void _onChipTap(const Server &server);
    void _openUpgrade();

    ProviderContainer *m_container = nullptr;
    std::optional<CellValue<bool>> m_killSwitch;
    std::optional<CellValue<bool>> m_autoConnect;
    std::optional<CellValue<QString>> m_networkIp;
    std::optional<CellValue<QString>> m_dns;
    std::optional<CellValue<QString>> m_publicIp;
    std::optional<CellValue<QList<Server>>> m_representatives;
    std::optional<CellValue<qint64>> m_selectedId;
};

} // namespace vesk
