/*
 * Collects a token from typing, the route, a link or a scanned code into one field, m_tokenText,
 * and signs in with whatever it holds. Scanned codes only fill the field, while a link with a
 * known prefix also starts the activation. The activation checks the field, waits for the sign-in,
 * and then goes home, asks for the device dialog or shows an error. attach must run first, since
 * activation and page opening do nothing without the container.
 */
#include "token_activation_controller.h"

#include "core/bridge/provider_scope.h"
#include "core/config/app_config.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/service_providers.h"
#include "core/providers/shell_providers.h"
#include "core/router.h"
#include "core/services/deep_link_service.h"
#include "core/services/url_launcher.h"
#include "token_format.h"

#include <QUrl>

namespace vesk {

TokenActivationController::TokenActivationController(QObject *parent) : QObject(parent)
{
}

// Dropping the subscription here is what stops tokens reaching a screen
// that is gone.
TokenActivationController::~TokenActivationController() = default;

void TokenActivationController::componentComplete()
{
    // QML calls this after the initial property values are set, so an initial token is already in
    // the field and a link's token arriving from here on replaces it.
    attach(ProviderScope::of(this));
}

void TokenActivationController::attach(ProviderContainer &container)
{
    // A second call is ignored, so the controller never listens twice and a link cannot start two
    // activations.
    if (m_container)
        return;
    m_container = &container;
    m_deepLinks = container.read(deepLinkServiceProvider);
    m_tokenSubscription = m_deepLinks->listenTokens([this](const QString &token) { _onDeepLinkToken(token); });
}

void TokenActivationController::setTokenText(const QString &text)
{
    // Equal text emits nothing, which keeps a two-way binding with the field from looping.
    if (m_tokenText == text)
        return;
    m_tokenText = text;
    Q_EMIT tokenTextChanged();
}

void TokenActivationController::setInitialToken(const QString &token)
{
    if (m_initialToken == token)
        return;
    m_initialToken = token;
    Q_EMIT initialTokenChanged();
    // An empty route token leaves the field as it is.
    if (!token.isEmpty())
        setTokenText(token.toUpper());
}

void TokenActivationController::setScannerOpen(bool open)
{
    if (m_scannerOpen == open)
        return;
    m_scannerOpen = open;
    Q_EMIT scannerOpenChanged();
}

void TokenActivationController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void TokenActivationController::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void TokenActivationController::setFieldError(const QString &text)
{
    if (m_fieldError == text)
        return;
    m_fieldError = text;
    Q_EMIT fieldErrorChanged();
}

bool TokenActivationController::_validate()
{
    // A passing check returns an empty text, so this also clears the message of an earlier
    // failure.
    setFieldError(TokenFormat::validate(m_tokenText));
    return m_fieldError.isEmpty();
}

void TokenActivationController::activate(bool skipValidation)
{
    spawn(QStringLiteral("TokenActivationController: activate"), _activate(skipValidation));
}

QCoro::Task<> TokenActivationController::_activate(bool skipValidation)
{
    // One activation at a time: the button ignores presses while busy, and
    // a link arriving meanwhile only fills the field.
    if (!m_container || m_busy)
        co_return;
    // The check comes before the busy flag is raised, so a rejected field leaves the screen usable
    // and an older error box in place.
    if (!skipValidation && !_validate())
        co_return;
    setBusy(true);
    setErrorText(QString());
    // Being optional, it tells success from a failure whose description happens to be empty.
    std::optional<QString> failure;
    try {
        co_await m_life.guard(m_container->notifier(authStateProvider).activateToken(m_tokenText));
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Only reached while the screen is still shown.
    setBusy(false);
    if (!failure) {
        // Invalidated before navigating, so that the home screen does not start from server data
        // read before this sign-in.
        m_container->invalidate(serversProvider);
        m_container->invalidate(recommendedServerProvider);
        Q_EMIT activated();
        // Last: going home may take this screen away.
        m_container->read(routerProvider)->go(QStringLiteral("/"));
    } else if (failure->toLower().contains(QLatin1String("device limit"))) {
        _showDeviceManagementDialog();
    } else {
        setErrorText(*failure);
    }
}

void TokenActivationController::_showDeviceManagementDialog()
{
    // The retry skips the field's check, so an empty field can get this far; there is no token to
    // list devices for then.
    if (m_tokenText.isEmpty())
        return;
    Q_EMIT deviceDialogRequested(m_tokenText);
}

void TokenActivationController::onQrDetected(const QStringList &texts)
{
    _onQRDetected(texts);
}

void TokenActivationController::_onQRDetected(const QStringList &texts)
{
    // The first code with a known prefix wins. From "hello", "vesk-12ab" and "ZARPH-9" the field
    // gets "VESK-12AB" and the last is not looked at. With no match the scanner stays open.
    for (const QString &text : texts) {
        if (text.isEmpty() || !TokenFormat::hasTokenPrefix(text))
            continue;
        setTokenText(text.toUpper());
        setScannerOpen(false);
        // Filling the field is all: the user starts the activation.
        return;
    }
}

void TokenActivationController::openScanner(bool cameraAvailable)
{
    if (!cameraAvailable) {
        if (m_container)
            showTransientMessage(*m_container, tr("No camera found. Enter your token instead."), true);
        return;
    }
    setScannerOpen(true);
}

void TokenActivationController::scannerFailed(const QString &message)
{
    setScannerOpen(false);
    if (m_container)
        showTransientMessage(*m_container, message, true);
}

void TokenActivationController::_onDeepLinkToken(const QString &token)
{
    // The field is filled whatever the link carried. Text without a known prefix stops there, with
    // no activation and no check message.
    setTokenText(token.toUpper());
    if (TokenFormat::hasTokenPrefix(token))
        activate(false);
}

bool TokenActivationController::open(const QString &address)
{
    // Before attach there is no launcher to ask, so this reports failure.
    if (!m_container)
        return false;
    const auto launcher = m_container->read(urlLauncherProvider);
    // The desktop has one way to open a page; a second try covers a browser
    // that was still starting.
    return launcher->launch(QUrl(address)) || launcher->launch(QUrl(address));
}

void TokenActivationController::openBuyTokenPage()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/buy"));
}

void TokenActivationController::openTermsPage()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/terms"));
}

void TokenActivationController::openPrivacyPage()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/privacy"));
}

void TokenActivationController::openPurchasePage()
{
    const QString address = AppConfig::webBaseUrl() + QStringLiteral("/register");
    if (!open(address))
        showTransientMessage(*m_container, tr("Could not open: ") + address);
}

} // namespace vesk
