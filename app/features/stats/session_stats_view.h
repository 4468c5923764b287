#pragma once

#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <vector>

namespace vesk {

// The figures the statistics screen and the connect page's compact row share:
// the connection state, the session timer and the latest ping sample.
class SessionStatsView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The state's key: "disconnected", "connecting", "connected", "disconnecting".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The status pill's text and colour, as the connect page shows them.
    Q_PROPERTY(QString badgeText READ badgeText NOTIFY changed)
    Q_PROPERTY(QColor stateColor READ stateColor NOTIFY changed)
    Q_PROPERTY(bool connected READ connected NOTIFY changed)
    // The network is blocked, and why; both ways out are offered with it.
    Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
    Q_PROPERTY(QString blockReason READ blockReason NOTIFY changed)
    // "HH:MM:SS", hours unwrapped; "00:00:00" until the time is known.
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY changed)
    // The sample's label when connected and a sample exists, otherwise "—".
    Q_PROPERTY(QString pingLabel READ pingLabel NOTIFY changed)
    // Connected with a sample that has a ping.
    Q_PROPERTY(bool pingActive READ pingActive NOTIFY changed)
public:
    using QObject::QObject;

    QString state() const { return m_state; }
    QString badgeText() const { return m_badgeText; }
    QColor stateColor() const { return m_stateColor; }
    bool connected() const { return m_connected; }
    bool blocked() const { return m_blocked; }
    QString blockReason() const { return m_blockReason; }
    QString elapsed() const { return m_elapsed; }
    QString pingLabel() const { return m_pingLabel; }
    bool pingActive() const { return m_pingActive; }

    void attach(ProviderContainer &container);

    // The ways out of a block: a connect to the server shown on the connect
    // page (the selected one, else the recommended one), or a disconnect.
    Q_INVOKABLE void connectAgain();
    Q_INVOKABLE void unblock();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void update();

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    QString m_state;
    bool m_connected = false;
    bool m_blocked = false;
    QString m_blockReason;
    Lifetime m_life;
    QString m_elapsed;
    QString m_badgeText;
    QColor m_stateColor;
    QString m_pingLabel = QStringLiteral("\u2014");
    bool m_pingActive = false;
};

} // namespace vesk
