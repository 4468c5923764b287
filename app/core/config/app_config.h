#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace vesk {

// Where the provider's backend lives. The address is a deployment setting:
// built in at configure time (VESKVPN_API_BASE_URL) and overridable through
// the environment variable of the same name.
class AppConfig
{
public:
    AppConfig() = delete;

    static QString apiBaseUrl();
    // apiBaseUrl without a trailing "/api"; no slash is added.
    static QString webBaseUrl();
    static QString webBaseUrlFor(const QString &apiBaseUrl);

    // Why an address cannot serve as the API base, or an empty text when it
    // can: it must be HTTPS, except for loopback hosts used in development.
    static QString apiBaseUrlProblem(const QString &apiBaseUrl);

    // For tests and embedders: replaces the configured address.
    static void setApiBaseUrl(const QString &apiBaseUrl);

    // Base addresses of the four public services that report the caller's
    // address, in the order they are asked (each position has its own path
    // and answer key). A deployment setting: built in at configure time
    // (VESKVPN_PUBLIC_IP_SERVICES) and overridable through the environment
    // variable of the same name, four addresses separated by blanks. An
    // override that is not usable is ignored, and the built-in list serves.
    static QStringList publicIpServices();
    // Why a list cannot serve as the lookup services, or an empty text when
    // it can: four addresses, each HTTPS or plain HTTP to a loopback host.
    static QString publicIpServicesProblem(const QStringList &services);

    // The mailbox behind "Report a Problem" and "Contact Support". A
    // deployment setting: built in at configure time (VESKVPN_SUPPORT_EMAIL)
    // and overridable through the environment variable of the same name; an
    // override that is not a plain address is ignored.
    static QString supportEmail();
    static bool isPlainEmailAddress(const QString &address);
    // The WireGuard project's web address named in the export instructions.
    // Built in (VESKVPN_WIREGUARD_URL), overridable the same way; it must be
    // HTTPS.
    static QString wireGuardProjectUrl();
};

// Addresses of the provider's web pages, all on the same deployment.
class ApiConfig
{
public:
    ApiConfig() = delete;

    static QString termsUrl();
    static QString privacyUrl();
    static QString registerUrl();
    static QString buyTokenUrl();
    static QString dashboardUrl();
    static QString faqUrl();
    static QString pricingUrl();
    static QString accountUrl();
};

} // namespace vesk
