/*
 * Keeps a set of server ids that is shown from a local cache first and then brought in line with
 * the backend. build() picks a scope from the auth state, and that scope supplies both the cache
 * key and the device passed to the service. With a cached set it returns at once and leaves the
 * fetch to refreshBehind(); without one it waits for the list. toggle() changes cell and cache
 * before the backend answers, and mergeAnonymous() makes the cell compute again. Awaits on
 * services run under m_life.
 */
#include "favourites_notifier.h"

#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"
#include "core/services/task_lifetime.h"

#include <QDebug>

namespace vesk {

namespace {

constexpr auto kKeyPrefix = "favourites_v1_";

// An auth cell that has no value to give counts as signed out, so a scope can be chosen without
// waiting. build() watches that cell and therefore runs again when the real state arrives.
AuthState authOf(const AsyncValue<AuthState> &auth)
{
    return auth.valueOr(AuthState::signedOut());
}

} // namespace

QCoro::Task<std::optional<DeviceScope>> FavouritesNotifier::deviceScope()
{
    const auto info = ref().read(deviceInfoServiceProvider);
    if (!info->isInitialized())
        co_await info->initialize();
    // Without a device id there is no device scope: _scopeFor() then falls back to the "unknown"
    // cache key, and mergeAnonymous() has nothing to merge.
    if (!info->deviceId())
        co_return std::nullopt;
    co_return DeviceScope {*info->deviceId(), ref().read(deviceKeyServiceProvider)->key()};
}

// User 42 gets the key favourites_v1_user_42 and no device; a signed-out client with device id abc
// gets favourites_v1_device_abc plus its DeviceScope. Separate keys keep one account's set from
// showing up under another.
QCoro::Task<FavouritesNotifier::Scope> FavouritesNotifier::_scopeFor(AuthState auth)
{
    if (auth.is_authenticated) {
        const QString user = auth.user_id ? QString::number(*auth.user_id) : QStringLiteral("unknown");
        co_return Scope {QString::fromLatin1(kKeyPrefix) + QStringLiteral("user_") + user, std::nullopt};
    }
    const std::optional<DeviceScope> device = co_await deviceScope();
    const QString id = device ? device->deviceId : QStringLiteral("unknown");
    co_return Scope {QString::fromLatin1(kKeyPrefix) + QStringLiteral("device_") + id, device};
}

QCoro::Task<QSet<qint64>> FavouritesNotifier::build(Ref ref)
{
    // watch() runs before the first suspension, so the dependency on the auth state is recorded
    // while this computation is still current.
    const Scope scope = co_await m_life.guard(_scopeFor(authOf(ref.watch(authStateProvider))));
    if (const auto cached = _readCache(scope.cacheKey)) {
        spawn(QStringLiteral("FavouritesNotifier: refresh"), refreshBehind(ref, scope));
        co_return *cached;
    }
    QSet<qint64> ids;
    try {
        ids = co_await m_life.guard(ref.read(_favouriteServiceProvider)->list(scope.device));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("FavouritesNotifier: list failed: ") + QString::fromUtf8(e.what());
        // The empty set is returned without being cached. The key stays absent, so the next build
        // asks the backend again instead of trusting an empty list.
        co_return QSet<qint64>();
    }
    _writeCache(scope.cacheKey, ids);
    co_return ids;
}

QCoro::Task<> FavouritesNotifier::refreshBehind(Ref ref, Scope scope)
{
    QSet<qint64> fetched;
    try {
        fetched = co_await m_life.guard(ref.read(_favouriteServiceProvider)->list(scope.device));
    } catch (const std::exception &) {
        co_return; // the cached set stays
    }
    // The cache is written before the mounted() check because the set belongs to this scope's key
    // even if the cell has since moved to another scope. Only the visible state depends on that
    // check.
    _writeCache(scope.cacheKey, fetched);
    if (ref.mounted() && state().hasValue())
        setState(AsyncValue<QSet<qint64>>::data(fetched));
}

QCoro::Task<> FavouritesNotifier::toggle(qint64 serverId)
{
    const QSet<qint64> previous = state().valueOr({});
    QSet<qint64> next = previous;
    const bool adding = !next.contains(serverId);
    if (adding)
        next.insert(serverId);
    else
        next.remove(serverId);
    // Shown before any await. setState() also supersedes a build still running, so its late result
    // cannot undo this change.
    setState(AsyncValue<QSet<qint64>>::data(next));

    const Scope scope = co_await m_life.guard(_scopeFor(authOf(ref().read(authStateProvider))));
    _writeCache(scope.cacheKey, next);
    bool failed = false;
    try {
        const auto service = ref().read(_favouriteServiceProvider);
        if (adding)
            co_await m_life.guard(service->add(serverId, scope.device));
        else
            co_await m_life.guard(service->remove(serverId, scope.device));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("FavouritesNotifier: toggle failed: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    // Cell and cache were both changed ahead of the reply, so both go back to the snapshot;
    // restoring the cell alone would let the refused change return from the cache on the next
    // build.
    if (failed) {
        setState(AsyncValue<QSet<qint64>>::data(previous));
        _writeCache(scope.cacheKey, previous);
    }
}

QCoro::Task<> FavouritesNotifier::mergeAnonymous()
{
    const std::optional<DeviceScope> device = co_await m_life.guard(deviceScope());
    if (!device)
        co_return;
    bool merged = false;
    try {
        co_await m_life.guard(ref().read(_favouriteServiceProvider)->merge(*device));
        merged = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("FavouritesNotifier: merge failed: ") + QString::fromUtf8(e.what());
    }
    if (merged)
        ref().invalidate(favouritesProvider);
}

// nullopt means "no usable cache" and leads build() to a full fetch, while an empty set is a valid
// cached answer.
std::optional<QSet<qint64>> FavouritesNotifier::_readCache(const QString &key)
{
    try {
        const auto text = ref().read(preferenceStoreProvider)->getString(key);
        if (!text)
            return std::nullopt;
        QSet<qint64> ids;
        // Splitting an empty text would give one empty piece, which fails to parse, so the stored
        // form of an empty set is handled first.
        if (text->isEmpty())
            return ids;
        for (const QString &piece : text->split(QLatin1Char(','))) {
            bool ok = false;
            const qint64 id = piece.toLongLong(&ok, 10);
            // Accepts just the form _writeCache() produces: "3,17" gives {3, 17}, but "3, 17" or
            // "+3" discards the whole text, since toLongLong() alone would let both through.
            if (!ok || piece.trimmed() != piece || piece.startsWith(QLatin1Char('+')))
                return std::nullopt;
            ids.insert(id);
        }
        return ids;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("FavouritesNotifier: cache read failed: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

void FavouritesNotifier::_writeCache(const QString &key, const QSet<qint64> &ids)
{
    QStringList pieces;
    for (const qint64 id : ids)
        pieces << QString::number(id);
    try {
        ref().read(preferenceStoreProvider)->setString(key, pieces.join(QLatin1Char(',')));
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("FavouritesNotifier: cache write failed: ") + QString::fromUtf8(e.what());
    }
}

const Provider<std::shared_ptr<FavouriteService>> _favouriteServiceProvider {
    QStringLiteral("_favouriteServiceProvider"),
    [](Ref ref) { return std::make_shared<FavouriteService>(ref.watch(apiClientProvider)); }};

const AsyncNotifierProvider<FavouritesNotifier> favouritesProvider {QStringLiteral("favouritesProvider")};

} // namespace vesk
