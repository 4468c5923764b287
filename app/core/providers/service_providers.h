#pragma once

#include "core/providers/provider.h"
#include "core/services/auth_service.h"
#include "core/services/autostart_service.h"
#include "core/services/clock.h"
#include "core/services/desktop_notification_service.h"
#include "core/services/device_info_service.h"
#include "core/services/device_key_service.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/onboarding_cache_service.h"
#include "core/services/plan_cache_service.h"
#include "core/services/preference_store.h"
#include "core/services/server_cache_service.h"
#include "core/services/sleep_watch_service.h"
#include "core/services/url_launcher.h"
#include "core/services/vpn_service.h"

#include <memory>

namespace vesk {

// The current time and timers (tests drive a clock of their own).
extern const Provider<std::shared_ptr<Clock>> clockProvider;
// The platform's preference store (tests override it with a file of theirs).
extern const Provider<std::shared_ptr<PreferenceStore>> preferenceStoreProvider;
extern const Provider<std::shared_ptr<VPNService>> vpnServiceProvider;
extern const Provider<std::shared_ptr<AuthService>> authServiceProvider;
extern const Provider<std::shared_ptr<PlanCacheService>> planCacheServiceProvider;
extern const Provider<std::shared_ptr<OnboardingCacheService>> onboardingCacheServiceProvider;
extern const Provider<std::shared_ptr<FreeSessionCacheService>> freeSessionCacheProvider;
extern const Provider<std::shared_ptr<ServerCacheService>> serverCacheProvider;
extern const Provider<std::shared_ptr<DeviceInfoService>> deviceInfoServiceProvider;
extern const Provider<std::shared_ptr<DeviceKeyService>> deviceKeyServiceProvider;
// Web pages and mail links (tests record instead of opening).
extern const Provider<std::shared_ptr<UrlLauncher>> urlLauncherProvider;
// The start-at-login entry (tests point it at a folder of theirs).
extern const Provider<std::shared_ptr<AutostartService>> autostartServiceProvider;
// Notices on the desktop while the window is hidden (tests record them).
extern const Provider<std::shared_ptr<DesktopNotificationService>> desktopNotificationServiceProvider;
// Tells of a suspend and resume (logind on the system bus, where present).
extern const Provider<std::shared_ptr<SleepWatchService>> sleepWatchServiceProvider;

} // namespace vesk
