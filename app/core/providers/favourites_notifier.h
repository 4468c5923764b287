#pragma once

#include "core/models/auth_state.h"
#include "core/providers/provider.h"
#include "core/services/favourite_service.h"
#include "core/services/task_lifetime.h"

#include <QSet>

namespace vesk {

// The favourite servers of whoever uses the client: the account's when
// signed in, else this device's. Cached per scope, so the list shows at
// once and is refreshed behind it; mirrored on the backend.
class FavouritesNotifier : public AsyncNotifier<QSet<qint64>>
{
public:
    QCoro::Task<QSet<qint64>> build(Ref ref) override;

    // Adds or removes at once; restores the previous set if the backend
    // refuses.
    QCoro::Task<> toggle(qint64 serverId);
    // After an e-mail sign-in: the device's favourites join the account's.
    QCoro::Task<> mergeAnonymous();

    struct Scope
    {
        QString cacheKey;
        std::optional<DeviceScope> device;
    };
    QCoro::Task<Scope> _scopeFor(AuthState auth);
    std::optional<QSet<qint64>> _readCache(const QString &key);
    void _writeCache(const QString &key, const QSet<qint64> &ids);

private:
    QCoro::Task<> refreshBehind(Ref ref, Scope scope);
    QCoro::Task<std::optional<DeviceScope>> deviceScope();

    // A reply that comes after the container is gone (at shutdown) resumes
    // nothing.
    Lifetime m_life;
};

extern const Provider<std::shared_ptr<FavouriteService>> _favouriteServiceProvider;
extern const AsyncNotifierProvider<FavouritesNotifier> favouritesProvider;

} // namespace vesk
