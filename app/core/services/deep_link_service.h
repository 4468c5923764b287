#pragma once

#include "core/providers/provider.h"
#include "core/services/broadcast.h"
#include "core/services/deep_link_listener.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// Turns the links the platform delivers into access tokens. The forms that
// carry a token:
//   veskvpn://activate?token=T          the "token" query parameter
//   veskvpn://<any>/<path with "activate">?token=T
//   veskvpn://<any>/T[/...]             the first path segment (decoded)
//   veskvpn://T                         the host, in the lower case URI
//                                       parsing gives it
//   https://<backend host>/activate...?token=T
// tried in that order; the first form that applies decides, also when it then
// yields no token. Each token is published on the token stream, which keeps
// no history: a token published while nobody listens is lost.
class DeepLinkService
{
public:
    // Longer links are not links we issue; they are refused before parsing.
    static constexpr qsizetype kMaxLinkLength = 2048;

    DeepLinkService(std::shared_ptr<DeepLinkListener> listener, QUrl backendOrigin);
    ~DeepLinkService();
    DeepLinkService(const DeepLinkService &) = delete;
    DeepLinkService &operator=(const DeepLinkService &) = delete;

    // Handles the link that started the process, then every later link.
    // Runs once; a second call does nothing.
    QCoro::Task<> initialize();

    Subscription listenTokens(Broadcast<QString>::Listener fn) { return m_tokens.listen(std::move(fn)); }
    // Change listeners: told when a token arrives and when one is consumed.
    Subscription addListener(std::function<void()> fn);

    // The user has decided about the last token (switched or declined).
    void consumePendingToken();
    void dispose();

    // The token a link carries for a backend at `backendOrigin`, if any.
    static std::optional<QString> tokenFromLink(const QString &link, const QUrl &backendOrigin);
    // Whether text has the shape of a link worth parsing: a veskvpn or https
    // address within the size bound, without blanks or control characters.
    static bool looksLikeLink(const QString &text);

private:
    void _handleUri(const QString &link);
    void notifyListeners();

    std::shared_ptr<DeepLinkListener> m_listener;
    QUrl m_backendOrigin;
    Subscription m_linkSubscription;
    Broadcast<QString> m_tokens;
    Broadcast<bool> m_changes;
    bool m_initializeStarted = false;
    bool m_disposed = false;
    Lifetime m_life;
};

// The platform's deep-link listener; the start-up sequence sets the desktop's.
extern const StateProvider<std::shared_ptr<DeepLinkListener>> deepLinkListenerProvider;
// The one DeepLinkService; disposed with its cell.
extern const Provider<std::shared_ptr<DeepLinkService>> deepLinkServiceProvider;

} // namespace vesk
