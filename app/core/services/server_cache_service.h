#pragma once

#include "core/models/server.h"

#include <QList>

#include <memory>
#include <optional>

namespace vesk {

class PreferenceStore;

// The last server list fetched, under "cached_servers_v1": the offline
// catalogue. Never fails towards its callers.
class ServerCacheService
{
public:
    static constexpr auto kKey = "cached_servers_v1";

    explicit ServerCacheService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) { }

    void write(const QList<Server> &servers);
    // None when absent or unreadable (the stored value stays).
    std::optional<QList<Server>> read();

private:
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace vesk
