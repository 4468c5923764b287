#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>

#include <chrono>
#include <optional>
#include <vector>

namespace vesk {

// What the profile screen shows: who is signed in and on which plan, the
// state of a free session, the unclaimed-premium card; and the web pages and
// mail link it opens. It owns no state of its own.
class ProfileView : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The sign-in state's phase: "loading", "error" or "value".
    Q_PROPERTY(QString authPhase READ authPhase NOTIFY changed)
    Q_PROPERTY(QString authError READ authError NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    // Empty when absent.
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString email READ email NOTIFY changed)
    Q_PROPERTY(QString phone READ phone NOTIFY changed)
    Q_PROPERTY(QString plan READ plan NOTIFY changed)
    Q_PROPERTY(int maxDevices READ maxDevices NOTIFY changed)
    Q_PROPERTY(bool premiumByPlan READ premiumByPlan NOTIFY changed)
    Q_PROPERTY(int sessionCapMinutes READ sessionCapMinutes NOTIFY changed)
    Q_PROPERTY(QString freeStatusLine READ freeStatusLine NOTIFY changed)
    // Connected with a capped free session running.
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(bool showUnclaimedPremium READ showUnclaimedPremium NOTIFY changed)
    Q_PROPERTY(QString webBaseUrl READ webBaseUrl CONSTANT)
public:
    using QObject::QObject;

    QString authPhase() const { return m_authPhase; }
    QString authError() const { return m_authError; }
    bool signedIn() const { return m_signedIn; }
    QString name() const { return m_name; }
    QString email() const { return m_email; }
    QString phone() const { return m_phone; }
    QString plan() const { return m_plan; }
    int maxDevices() const { return m_maxDevices; }
    bool premiumByPlan() const { return m_premiumByPlan; }
    int sessionCapMinutes() const { return m_sessionCap; }
    QString freeStatusLine() const { return m_freeStatusLine; }
    bool live() const { return m_live; }
    bool showUnclaimedPremium() const { return m_showUnclaimed; }
    QString webBaseUrl() const;

    void attach(ProviderContainer &container);

    // "45s" under a minute, else whole minutes rounded up ("2 min" for 61 s).
    static QString _remainingLabel(std::chrono::milliseconds remaining);
    static QString _freeStatusLine(bool connected, std::optional<std::chrono::milliseconds> remaining);

    Q_INVOKABLE void dismissUnclaimedPremium();
    Q_INVOKABLE void openBuyPage();
    Q_INVOKABLE void openAccountPage();
    Q_INVOKABLE void openFaq();
    Q_INVOKABLE void contactSupport();

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void update();
    void open(const QString &address);

    ProviderContainer *m_container = nullptr;
    std::vector<Subscription> m_subscriptions;
    QString m_authPhase = QStringLiteral("loading");
    QString m_authError;
    bool m_signedIn = false;
    QString m_name;
    QString m_email;
    QString m_phone;
    QString m_plan;
    int m_maxDevices = 1;
    bool m_premiumByPlan = false;
    int m_sessionCap = 90;
    QString m_freeStatusLine;
    bool m_live = false;
    bool m_showUnclaimed = false;
};

} // namespace vesk
