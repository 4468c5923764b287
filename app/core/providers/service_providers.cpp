/*
 * Defines the cells that create the app's services, each a function that returns one shared object
 * under the cell's own name. Services that need the API client or the preference store take it
 * with watch, so replacing that cell's value makes them be built again on top of the new one. The
 * remaining cells build their object without looking at any other cell. Code elsewhere asks for a
 * service through its cell instead of constructing it, which is what lets an override reach all
 * its users.
 */
#include "service_providers.h"

#include "core/providers/api_providers.h"
#include "core/services/freedesktop_notification_service.h"

namespace vesk {

// The session limit's deadline and the ping sampling both take their time from this cell, so one
// override drives the two together.
const Provider<std::shared_ptr<Clock>> clockProvider {
    QStringLiteral("clockProvider"), [](Ref) { return std::make_shared<Clock>(); }};

// The caches, the device key service and SettingsNotifier are all handed this one store, so a key
// name used by one must not be reused by another.
const Provider<std::shared_ptr<PreferenceStore>> preferenceStoreProvider {
    QStringLiteral("preferenceStoreProvider"), [](Ref) { return std::make_shared<PreferenceStore>(); }};

const Provider<std::shared_ptr<VPNService>> vpnServiceProvider {QStringLiteral("vpnServiceProvider"),
    [](Ref ref) { return std::make_shared<VPNService>(ref.watch(apiClientProvider)); }};

const Provider<std::shared_ptr<AuthService>> authServiceProvider {QStringLiteral("authServiceProvider"),
    [](Ref ref) { return std::make_shared<AuthService>(ref.watch(apiClientProvider)); }};

const Provider<std::shared_ptr<PlanCacheService>> planCacheServiceProvider {QStringLiteral("planCacheServiceProvider"),
    [](Ref ref) { return std::make_shared<PlanCacheService>(ref.watch(preferenceStoreProvider)); }};

const Provider<std::shared_ptr<OnboardingCacheService>> onboardingCacheServiceProvider {
    QStringLiteral("onboardingCacheServiceProvider"),
    [](Ref ref) { return std::make_shared<OnboardingCacheService>(ref.watch(preferenceStoreProvider)); }};

const Provider<std::shared_ptr<FreeSessionCacheService>> freeSessionCacheProvider {
    QStringLiteral("freeSessionCacheProvider"),
    [](Ref ref) { return std::make_shared<FreeSessionCacheService>(ref.watch(preferenceStoreProvider)); }};

const Provider<std::shared_ptr<ServerCacheService>> serverCacheProvider {QStringLiteral("serverCacheProvider"),
    [](Ref ref) { return std::make_shared<ServerCacheService>(ref.watch(preferenceStoreProvider)); }};

const Provider<std::shared_ptr<DeviceInfoService>> deviceInfoServiceProvider {
    QStringLiteral("deviceInfoServiceProvider"), [](Ref) { return std::make_shared<DeviceInfoService>(); }};

const Provider<std::shared_ptr<DeviceKeyService>> deviceKeyServiceProvider {QStringLiteral("deviceKeyServiceProvider"),
    [](Ref ref) { return std::make_shared<DeviceKeyService>(ref.watch(preferenceStoreProvider)); }};

const Provider<std::shared_ptr<UrlLauncher>> urlLauncherProvider {
    QStringLiteral("urlLauncherProvider"), [](Ref) { return std::make_shared<UrlLauncher>(); }};

// SettingsNotifier reads this once when it is built and keeps the pointer, so an override has to
// be in place before the settings cell is created.
const Provider<std::shared_ptr<AutostartService>> autostartServiceProvider {
    QStringLiteral("autostartServiceProvider"), [](Ref) { return std::make_shared<AutostartService>(); }};

// The declared return type converts the concrete service to its interface, so callers depend on
// DesktopNotificationService alone.
const Provider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider {
    QStringLiteral("desktopNotificationServiceProvider"), [](Ref) -> std::shared_ptr<DesktopNotificationService> {
        return std::make_shared<FreedesktopNotificationService>();
    }};

const Provider<std::shared_ptr<SleepWatchService>> sleepWatchServiceProvider {
    QStringLiteral("sleepWatchServiceProvider"), [](Ref) { return std::make_shared<SleepWatchService>(); }};

} // namespace vesk
