#pragma once

#include "core/bridge/cell_value.h"
#include "core/models/app_lifecycle_state.h"
#include "core/models/session_limit_state.h"
#include "core/models/vpn_connection_state.h"
#include "core/services/clock.h"
#include "core/services/task_lifetime.h"

#include <QObject>
#include <QQmlEngine>

#include <optional>

namespace vesk {

// The home shell's reactions to what concerns the whole home area: tab
// changes, connection errors, the end of a capped free session, coming back
// to the client, the ad placements tied to them, and starting the ads
// facility. The sheets themselves are QML; this decides when they open and
// acts on how they close.
class HomeShellController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(bool started READ started NOTIFY startedChanged)
public:
    explicit HomeShellController(QObject *parent = nullptr);
    ~HomeShellController() override;

    int tabIndex() const;
    bool started() const { return m_container != nullptr; }

    // After the shell's first frame: starts watching and the ads start-up.
    Q_INVOKABLE void start();
    Q_INVOKABLE void selectTab(int index);
    // How the session-continue sheet closed: "premium", "continueFree", or
    // empty when it was dismissed.
    Q_INVOKABLE void sessionContinueClosed(const QString &choice);
    Q_INVOKABLE void softPaywallClosed();
    // The web registration page, from the sheets' upgrade buttons.
    Q_INVOKABLE void openRegisterPage();

Q_SIGNALS:
    void tabIndexChanged();
    void startedChanged();
    void sessionContinueSheetRequested();
    void softPaywallRequested();
    // Internal: a sheet closed.
    void continueSheetClosed(const QString &choice);
    void paywallClosed();

private:
    ProviderContainer &container() const;
    void watch();
    QCoro::Task<> _maybeInitAds();
    void _onConnectionError(const std::optional<QString> &error);
    void _onConnectionState(const VpnConnectionState *previous, VpnConnectionState next);
    void _onLifecycle(AppLifecycleState state);
    void _onSessionLimit(const SessionLimitState *previous, const SessionLimitState &next);
    void _maybeShowSessionContinueSheet();
    QCoro::Task<> _showSessionContinueSheet();
    QCoro::Task<> _onAppResumed();
    QCoro::Task<> _showSoftPaywall();
    QCoro::Task<QString> waitForContinueChoice();
    QCoro::Task<> waitForPaywallClose();
    void setSheetOpen(bool open);

    ProviderContainer *m_container = nullptr;
    std::optional<CellValue<int>> m_tabIndex;
    std::vector<Subscription> m_subscriptions;
    bool m_adsInitialised = false;
    bool m_sheetOpen = false;
    // A capped session ended and the continue sheet has not been shown for
    // it yet: it waits for the window to be shown.
    bool m_continuePending = false;
    std::optional<LocalTimestamp> m_backgroundSince;
    Lifetime m_life;
};

} // namespace vesk
