/*
 * Answers where the backend, its web pages, the address lookup services and the support contacts
 * are. Each setting is resolved when asked for: an environment variable comes before the value
 * built in by the build, and for the API base a value set in code comes before both. The lookup
 * services, mailbox and WireGuard address are checked as overrides, and an unusable one is logged
 * and replaced by the built-in value. The API base is returned as configured, and
 * apiBaseUrlProblem tells a caller whether it can be used. The page addresses are all derived from
 * that base.
 */
#include "app_config.h"

#include <QDebug>
#include <QHostAddress>
#include <QRegularExpression>

#ifndef VESKVPN_DEFAULT_API_BASE_URL
#error "VESKVPN_DEFAULT_API_BASE_URL must be set by the build"
#endif
#ifndef VESKVPN_DEFAULT_PUBLIC_IP_SERVICES
#error "VESKVPN_DEFAULT_PUBLIC_IP_SERVICES must be set by the build"
#endif
#ifndef VESKVPN_DEFAULT_SUPPORT_EMAIL
#error "VESKVPN_DEFAULT_SUPPORT_EMAIL must be set by the build"
#endif
#ifndef VESKVPN_DEFAULT_WIREGUARD_URL
#error "VESKVPN_DEFAULT_WIREGUARD_URL must be set by the build"
#endif

namespace vesk {

namespace {

// A function-local static, so it is constructed on first use and does not depend on the order in
// which globals are initialised.
QString &overriddenBaseUrl()
{
    static QString value;
    return value;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return address == QHostAddress(QHostAddress::LocalHost) || address == QHostAddress(QHostAddress::LocalHostIPv6);
}

// Why `address` cannot be reached safely: it must be HTTPS, except to a
// loopback host (development and tests).
QString transportProblem(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    // The host test catches an address without a scheme: a bare host name parses as a valid
    // relative path with an empty host.
    if (address.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not a valid URL").arg(address);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())))
        return {};
    return QStringLiteral("\"%1\" must use HTTPS (plain HTTP is allowed only to 127.0.0.1, ::1 or localhost)")
        .arg(address);
}

// Skipping empty parts keeps blanks at the ends and line breaks between entries from adding to the
// count that publicIpServicesProblem checks.
QStringList addressList(const QString &text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

} // namespace

QString AppConfig::apiBaseUrl()
{
    if (!overriddenBaseUrl().isEmpty())
        return overriddenBaseUrl();
    const QString fromEnvironment = qEnvironmentVariable("VESKVPN_API_BASE_URL");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QStringLiteral(VESKVPN_DEFAULT_API_BASE_URL);
}

QString AppConfig::webBaseUrl()
{
    return webBaseUrlFor(apiBaseUrl());
}

// The 4 is the length of "/api": "host/api" becomes "host". Only that exact ending is cut, so
// "host/api/" comes back unchanged.
QString AppConfig::webBaseUrlFor(const QString &apiBaseUrl)
{
    if (apiBaseUrl.endsWith(QLatin1String("/api")))
        return apiBaseUrl.chopped(4);
    return apiBaseUrl;
}

// Applies the same rule as transportProblem, but words the answer as full sentences.
QString AppConfig::apiBaseUrlProblem(const QString &apiBaseUrl)
{
    const QUrl url(apiBaseUrl, QUrl::StrictMode);
    if (apiBaseUrl.isEmpty() || !url.isValid() || url.host().isEmpty())
        return QStringLiteral("The backend address \"%1\" is not a valid URL.").arg(apiBaseUrl);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return {};
    if (scheme == QLatin1String("http") && isLoopbackHost(url.host()))
        return {};
    return QStringLiteral("The backend address \"%1\" is refused: it must use HTTPS "
                          "(plain HTTP is allowed only to 127.0.0.1, ::1 or localhost).")
        .arg(apiBaseUrl);
}

// An empty text removes the override, since apiBaseUrl then falls through to the environment.
void AppConfig::setApiBaseUrl(const QString &apiBaseUrl)
{
    overriddenBaseUrl() = apiBaseUrl;
}

QStringList AppConfig::publicIpServices()
{
    const QString fromEnvironment = qEnvironmentVariable("VESKVPN_PUBLIC_IP_SERVICES");
    // A variable holding only blanks counts as unset and logs nothing.
    if (!fromEnvironment.trimmed().isEmpty()) {
        // The override is taken whole or not at all: one bad address among four drops the other
        // three too, because position matters in this list.
        const QStringList services = addressList(fromEnvironment);
        const QString problem = publicIpServicesProblem(services);
        if (problem.isEmpty())
            return services;
        qWarning().noquote() << "AppConfig: VESKVPN_PUBLIC_IP_SERVICES ignored:" << problem;
    }
    return addressList(QStringLiteral(VESKVPN_DEFAULT_PUBLIC_IP_SERVICES));
}

QString AppConfig::publicIpServicesProblem(const QStringList &services)
{
    // The count is checked first, so three addresses give "four addresses are needed, 3 given"
    // whatever they contain; after that the first bad address is reported.
    if (services.size() != 4)
        return QStringLiteral("four addresses are needed, %1 given").arg(services.size());
    for (const QString &service : services) {
        const QString problem = transportProblem(service);
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

bool AppConfig::isPlainEmailAddress(const QString &address)
{
    // One local part and one domain, nothing that could add headers, more
    // recipients or a query to the mail link built from it.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    // The domain needs at least one dot, as the last group must occur once or more. Characters
    // such as ?, & and the comma are in no class, so they fail the match.
    return plain.match(address).hasMatch();
}

QString AppConfig::supportEmail()
{
    const QString fromEnvironment = qEnvironmentVariable("VESKVPN_SUPPORT_EMAIL").trimmed();
    if (!fromEnvironment.isEmpty()) {
        if (isPlainEmailAddress(fromEnvironment))
            return fromEnvironment;
        qWarning().noquote() << "AppConfig: VESKVPN_SUPPORT_EMAIL ignored: not a plain e-mail address";
    }
    return QStringLiteral(VESKVPN_DEFAULT_SUPPORT_EMAIL);
}

QString AppConfig::wireGuardProjectUrl()
{
    const QString fromEnvironment = qEnvironmentVariable("VESKVPN_WIREGUARD_URL").trimmed();
    if (!fromEnvironment.isEmpty()) {
        const QUrl url(fromEnvironment, QUrl::StrictMode);
        // Stricter than the rule for the backend: plain HTTP is refused here even to a loopback
        // host.
        if (url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty())
            return fromEnvironment;
        qWarning().noquote() << "AppConfig: VESKVPN_WIREGUARD_URL ignored: not an HTTPS address";
    }
    return QStringLiteral(VESKVPN_DEFAULT_WIREGUARD_URL);
}

// Like the other pages below, built anew on each call, so it follows a later setApiBaseUrl. The
// path brings its own slash because webBaseUrl adds none.
QString ApiConfig::termsUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/terms");
}

QString ApiConfig::privacyUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/privacy");
}

QString ApiConfig::registerUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/register");
}

QString ApiConfig::buyTokenUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/buy");
}

QString ApiConfig::dashboardUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/dashboard");
}

QString ApiConfig::faqUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/faq");
}

QString ApiConfig::pricingUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/pricing");
}

QString ApiConfig::accountUrl()
{
    return AppConfig::webBaseUrl() + QStringLiteral("/account");
}

} // namespace vesk
