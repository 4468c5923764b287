#include "deep_link_service.h"

#include "core/config/app_config.h"
#include "core/services/desktop_deep_link_listener.h"

#include <QUrlQuery>

namespace vesk {

namespace {

const QString kScheme = QStringLiteral("veskvpn");
const QString kActivate = QStringLiteral("activate");
const QString kTokenParameter = QStringLiteral("token");

// Characters no access token can hold. Control characters could end a line
// in a log or a protocol; format characters (bidirectional overrides,
// zero-width marks) and the replacement character of broken UTF-8 could make
// the token the dialog shows differ from the one that is sent. A token with
// any of them is dropped rather than cleaned, since a cleaned token would no
// longer be the one the link carried. Ordinary blanks stay: the token is
// passed on as found and the backend judges it.
bool isForbiddenInToken(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return c == QChar::ReplacementCharacter;
    }
}

std::optional<QString> usableToken(const QString &token)
{
    if (token.isEmpty())
        return std::nullopt;
    for (const QChar c : token) {
        if (isForbiddenInToken(c))
            return std::nullopt;
    }
    return token;
}

// The "token" query parameter. A link that names it more than once is
// ambiguous (which one would the user have meant?) and yields none.
std::optional<QString> tokenParameter(const QUrl &url)
{
    const QStringList values = QUrlQuery(url).allQueryItemValues(kTokenParameter, QUrl::FullyDecoded);
    if (values.size() != 1)
        return std::nullopt;
    return usableToken(values.first());
}

std::optional<QString> tokenFromAppLink(const QUrl &url)
{
    const QString host = url.host();
    if (host == kActivate)
        return tokenParameter(url);
    const QString path = url.path(QUrl::FullyEncoded);
    if (path.contains(kActivate))
        return tokenParameter(url);
    const QString segments = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (!segments.isEmpty())
        return usableToken(QUrl::fromPercentEncoding(segments.section(QLatin1Char('/'), 0, 0).toUtf8()));
    if (!host.isEmpty())
        return usableToken(host);
    return std::nullopt;
}

// Only the backend's own host, port and scheme count: a host that merely
// starts or ends like it, or a user part placed before it, is another site.
bool isBackendAddress(const QUrl &url, const QUrl &backendOrigin)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && url.userInfo().isEmpty()
        && !url.host().isEmpty() && url.host().compare(backendOrigin.host(), Qt::CaseInsensitive) == 0
        && url.port(443) == backendOrigin.port(443);
}

} // namespace

DeepLinkService::DeepLinkService(std::shared_ptr<DeepLinkListener> listener, QUrl backendOrigin)
    : m_listener(std::move(listener)), m_backendOrigin(std::move(backendOrigin))
{
}

DeepLinkService::~DeepLinkService()
{
    dispose();
}

bool DeepLinkService::looksLikeLink(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxLinkLength)
        return false;
    for (const QChar c : text) {
        if (c.isSpace() || isForbiddenInToken(c))
            return false;
    }
    return text.startsWith(kScheme + QLatin1Char(':'), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
}

std::optional<QString> DeepLinkService::tokenFromLink(const QString &link, const QUrl &backendOrigin)
{
    if (!looksLikeLink(link))
        return std::nullopt;
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    if (url.scheme().compare(kScheme, Qt::CaseInsensitive) == 0)
        return tokenFromAppLink(url);
    if (isBackendAddress(url, backendOrigin) && url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/activate")))
        return tokenParameter(url);
    return std::nullopt;
}

QCoro::Task<> DeepLinkService::initialize()
{
    if (m_initializeStarted || m_disposed)
        co_return;
    m_initializeStarted = true;
    const std::shared_ptr<DeepLinkListener> listener = m_listener;
    const std::optional<QString> initial = co_await m_life.guard(listener->initialLink());
    if (m_disposed)
        co_return;
    if (initial)
        _handleUri(*initial);
    m_linkSubscription = listener->listenLinks([this](const QString &link) { _handleUri(link); });
}

Subscription DeepLinkService::addListener(std::function<void()> fn)
{
    return m_changes.listen([fn = std::move(fn)](const bool &) { fn(); });
}

void DeepLinkService::consumePendingToken()
{
    notifyListeners();
}

void DeepLinkService::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_linkSubscription.close();
    m_tokens.close();
    m_changes.close();
}

void DeepLinkService::_handleUri(const QString &link)
{
    const std::optional<QString> token = tokenFromLink(link, m_backendOrigin);
    if (!token)
        return;
    m_tokens.publish(*token);
    notifyListeners();
}

void DeepLinkService::notifyListeners()
{
    m_changes.publish(true);
}

// ----- cells -----

const StateProvider<std::shared_ptr<DeepLinkListener>> deepLinkListenerProvider {
    QStringLiteral("deepLinkListenerProvider"),
    [](Ref) -> std::shared_ptr<DeepLinkListener> { return std::make_shared<DesktopDeepLinkListener>(); }};

const Provider<std::shared_ptr<DeepLinkService>> deepLinkServiceProvider {
    QStringLiteral("deepLinkServiceProvider"), [](Ref ref) {
        auto service = std::make_shared<DeepLinkService>(
            ref.watch(deepLinkListenerProvider), QUrl(AppConfig::apiBaseUrl(), QUrl::StrictMode));
        ref.onDispose([weak = std::weak_ptr<DeepLinkService>(service)] {
            if (const auto alive = weak.lock())
                alive->dispose();
        });
        return service;
    }};

} // namespace vesk
