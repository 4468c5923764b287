#pragma once

#include "core/bridge/cell_value.h"
#include "core/models/server.h"
#include "core/models/vpn_connection_state.h"
#include "core/services/task_lifetime.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariant>

#include <chrono>
#include <optional>

namespace vesk {

// The connect page's view type: the start-up work of the page (restoring a
// session, choosing a server, auto-connect), the connect action, the
// subscription button, and the state, timer and server card as the page
// shows them.
class ConnectPageController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "disconnected", "connecting", "connected" or "disconnecting".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY stateChanged)
    Q_PROPERTY(QColor stateColor READ stateColor NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The network is blocked (and nothing is under way): the page says why
    // and offers both ways out, connecting again and disconnecting.
    Q_PROPERTY(bool blocked READ blocked NOTIFY stateChanged)
    Q_PROPERTY(QString blockReason READ blockReason NOTIFY stateChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    // Empty unless a capped free session runs.
    Q_PROPERTY(QString remainingText READ remainingText NOTIFY remainingTextChanged)
    Q_PROPERTY(bool premium READ premium NOTIFY premiumChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The server card's server: the selected one, else the recommended one
    // once known; null for the card's empty form.
    Q_PROPERTY(QVariant server READ server NOTIFY serverChanged)
    Q_PROPERTY(QString serverCodeLine READ serverCodeLine NOTIFY serverChanged)
    Q_PROPERTY(QString serverGrade READ serverGrade NOTIFY serverChanged)
    Q_PROPERTY(QColor serverGradeColor READ serverGradeColor NOTIFY serverChanged)
    Q_PROPERTY(bool serverFavourite READ serverFavourite NOTIFY serverChanged)

public:
    explicit ConnectPageController(QObject *parent = nullptr);
    ~ConnectPageController() override;

    void classBegin() override;
    void componentComplete() override { }

    QString state() const;
    QString badgeText() const;
    QColor stateColor() const;
    bool busy() const;
    bool blocked() const;
    QString blockReason() const;
    QString elapsedText() const { return m_elapsedText ? m_elapsedText->get() : QString(); }
    QString remainingText() const { return m_remainingText ? m_remainingText->get() : QString(); }
    bool premium() const { return m_premium && m_premium->get(); }
    bool signedIn() const { return m_signedIn && m_signedIn->get(); }
    QVariant server() const;
    QString serverCodeLine() const;
    QString serverGrade() const;
    QColor serverGradeColor() const;
    bool serverFavourite() const;

    // After the page's first frame; runs once per page.
    Q_INVOKABLE void initializeServer();
    // The connect button's tap.
    Q_INVOKABLE void handleConnect();
    // "Disconnect" under a block: lifts it.
    Q_INVOKABLE void unblock();
    Q_INVOKABLE void crownTap();
    Q_INVOKABLE void toggleFavourite();
    Q_INVOKABLE void openServers();

Q_SIGNALS:
    void stateChanged();
    void elapsedTextChanged();
    void remainingTextChanged();
    void premiumChanged();
    void signedInChanged();
    void serverChanged();

private:
    ProviderContainer &container() const { return *m_container; }
    VpnConnectionState connectionState() const;
    std::optional<Server> shownServer() const;
    QCoro::Task<> _initializeServer();
    QCoro::Task<> _handleConnect();
    void _onCrownTap();

    ProviderContainer *m_container = nullptr;
    bool m_serverInitialised = false;
    bool m_connectRunning = false;
    std::optional<CellValue<VpnConnectionState>> m_state;
    std::optional<CellValue<std::optional<QString>>> m_block;
    std::optional<CellValue<QString>> m_elapsedText;
    std::optional<CellValue<QString>> m_remainingText;
    std::optional<CellValue<bool>> m_premium;
    std::optional<CellValue<bool>> m_signedIn;
    std::optional<CellValue<std::optional<Server>>> m_selected;
    std::optional<CellValue<std::optional<Server>>> m_recommended;
    std::optional<CellValue<QSet<qint64>>> m_favourites;
    Lifetime m_life;
};

} // namespace vesk
