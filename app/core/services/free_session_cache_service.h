#pragma once

#include "core/models/server.h"
#include "core/services/clock.h"

#include <memory>
#include <optional>

namespace vesk {

class PreferenceStore;

// The running free session as stored under "free_session_v1".
struct CachedFreeSession
{
    // No cap is longer (a record with a longer one, or one under a minute,
    // is damaged), so no time arithmetic on it can overflow.
    static constexpr qint64 kLongestCapMinutes = 60 * 24 * 366;

    QString session_token;
    Server server;
    LocalTimestamp started_at;
    qint64 cap_minutes = 0;
    std::optional<QString> config;

    LocalTimestamp expiresAt() const;
    // Strictly after expiresAt.
    bool isExpired(const LocalTimestamp &now) const;
};

// Keeps the running free session across restarts so the app can take it over.
class FreeSessionCacheService
{
public:
    static constexpr auto kKey = "free_session_v1";

    explicit FreeSessionCacheService(std::shared_ptr<PreferenceStore> store) : m_store(std::move(store)) { }

    void write(qint64 capMinutes, const QString &config, const Server &server, const QString &sessionToken,
        const LocalTimestamp &startedAt);
    // None when absent; a record that does not read is removed.
    std::optional<CachedFreeSession> read();
    void clear();

private:
    std::shared_ptr<PreferenceStore> m_store;
};

} // namespace vesk
