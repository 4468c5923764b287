#pragma once

#include "core/models/remote_ad_config.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vesk {

class ApiClient;
class PreferenceStore;

// The ad configuration, stale-while-revalidate: a run uses what the previous
// run cached (or the defaults), and refreshes the cache for the next one.
class AdConfigService
{
public:
    static constexpr auto kCacheKey = "ad_config_cache_v1";

    AdConfigService(std::shared_ptr<ApiClient> api, std::shared_ptr<PreferenceStore> store)
        : m_api(std::move(api)), m_store(std::move(store))
    {
    }

    // The cached configuration, or the defaults; starts a refresh without
    // waiting for it.
    RemoteAdConfig loadAndRefresh();

    // GET /ad-config (public); the answer's "data" replaces the cache.
    // Failures are logged only. Awaitable for tests.
    QCoro::Task<> _refresh();
    std::optional<RemoteAdConfig> _readCached();
    void _writeCache(const RemoteAdConfig &config);

private:
    std::shared_ptr<ApiClient> m_api;
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace vesk
