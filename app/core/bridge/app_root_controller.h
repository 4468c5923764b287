#pragma once

#include "core/providers/provider_container.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class DeepLinkService;

// The app root's share of deep links (QML: AppRoot). Tokens that arrive while
// a user is signed in wait here for the user's decision; the view opens the
// switch dialog when told to and calls back with the choice. Signed-out
// tokens are left to the token screens, which listen to the same stream.
class AppRootController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRoot)
    QML_SINGLETON
    // Empty when no token waits.
    Q_PROPERTY(QString pendingToken READ pendingToken NOTIFY pendingTokenChanged)
public:
    explicit AppRootController(ProviderContainer &container, QObject *parent = nullptr);
    ~AppRootController() override;
    static AppRootController *create(QQmlEngine *engine, QJSEngine *);

    QString pendingToken() const { return m_pendingToken.value_or(QString()); }

    // "Keep Current": the account stays, the token is dropped.
    Q_INVOKABLE void keepCurrent();
    // "Switch Token": signs in with the pending token, if it is still the one
    // the dialog showed; a newer link may have replaced it a moment before
    // the click, and that one gets its own question.
    Q_INVOKABLE void switchToNewToken(const QString &shownToken);

    QCoro::Task<> _handleDeepLinkToken(QString token);
    QCoro::Task<> _switchToNewToken(QString token);

Q_SIGNALS:
    void pendingTokenChanged();
    // Once for each token that comes to wait, after the current event: the
    // view opens the switch dialog for it (a newer token opens it again).
    void dialogRequested(const QString &token);
    // The view shows the home screen.

private:
    void setPendingToken(std::optional<QString> token);
    void scheduleDialog();
    void bringWindowForward();
    void goHome();

    ProviderContainer &m_container;
    std::shared_ptr<DeepLinkService> m_deepLinks;
    Subscription m_tokenSubscription;
    std::optional<QString> m_pendingToken;
    bool m_dialogScheduled = false;
    Lifetime m_life;
};

} // namespace vesk
