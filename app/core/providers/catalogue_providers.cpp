/*
 * Supplies the server lists, single-server suggestions and peers, and ranks servers by load. The
 * sign-in state picks the catalogue: serversProvider fetches the account's list or the free one,
 * drops unavailable servers and falls back on the cached list when the fetch fails.
 * freeServerProvider uses the same sign-in test and gives nothing to signed-in users. The two
 * plain functions at the end work on the data passed in and touch no provider.
 */
#include "catalogue_providers.h"

#include "core/providers/auth_state_notifier.h"
#include "core/providers/service_providers.h"

#include <algorithm>

namespace vesk {

namespace {

QList<Server> availableOnly(const QList<Server> &servers)
{
    QList<Server> kept;
    std::copy_if(
        servers.cbegin(), servers.cend(), std::back_inserter(kept), [](const Server &s) { return s.isAvailable(); });
    return kept;
}

// An earlier value kept during loading or error counts too, so a refresh of the sign-in state does
// not switch a signed-in user to the free list.
bool signedIn(const AsyncValue<AuthState> &auth)
{
    return auth.value() && auth.value()->is_authenticated;
}

} // namespace

const FutureProvider<QList<Server>> serversProvider {
    QStringLiteral("serversProvider"), [](Ref ref) -> QCoro::Task<QList<Server>> {
        // 1. Signed in only when the auth cell holds a signed-in value.
        const bool account = signedIn(ref.watch(authStateProvider));
        const auto vpn = ref.watch(vpnServiceProvider);
        const auto cache = ref.watch(serverCacheProvider);

        // 2. The account's catalogue or the free one.
        std::exception_ptr failure;
        QList<Server> fetched;
        try {
            // Not a conditional expression: GCC 12 runs both awaits of one.
            if (account)
                fetched = co_await vpn->getServers();
            else
                fetched = co_await vpn->getFreeServers();
        } catch (...) {
            failure = std::current_exception();
        }

        // 5. Offline: the last list kept, filtered again.
        if (failure) {
            // A non-empty cached list is the answer even if the filter leaves none of it; the
            // fetch error is rethrown only when the cache gives no servers.
            const auto persisted = cache->read();
            if (persisted && !persisted->isEmpty())
                co_return availableOnly(*persisted);
            std::rethrow_exception(failure);
        }

        // 3–4. Available servers, kept for next time unless there are none.
        const QList<Server> kept = availableOnly(fetched);
        // Writing an empty result would replace the list that the offline path depends on.
        if (!kept.isEmpty())
            cache->write(kept);
        co_return kept;
    }};

const StateProvider<std::optional<Server>> selectedServerProvider {
    QStringLiteral("selectedServerProvider"), [](Ref) { return std::optional<Server>(); }};

const FutureProvider<std::optional<Server>> recommendedServerProvider {
    QStringLiteral("recommendedServerProvider"), [](Ref ref) -> QCoro::Task<std::optional<Server>> {
        // A failing request is not caught here and passes on to the cell, whereas
        // freeServerProvider turns a failure into no server.
        const auto server = co_await ref.watch(vpnServiceProvider)->getRecommendedServer();
        if (server && server->isAvailable())
            co_return server;
        co_return std::nullopt;
    }};

const FutureProvider<std::optional<Server>> freeServerProvider {
    QStringLiteral("freeServerProvider"), [](Ref ref) -> QCoro::Task<std::optional<Server>> {
        if (signedIn(ref.watch(authStateProvider)))
            co_return std::nullopt;
        const auto vpn = ref.watch(vpnServiceProvider);
        std::optional<Server> server;
        try {
            server = (co_await vpn->getFreeServer()).server;
        } catch (...) {
            co_return std::nullopt;
        }
        if (server && server->isAvailable())
            co_return server;
        co_return std::nullopt;
    }};

const FutureProvider<QList<Peer>> peersProvider {QStringLiteral("peersProvider"),
    [](Ref ref) -> QCoro::Task<QList<Peer>> { co_return co_await ref.watch(vpnServiceProvider)->getPeers(); }};

const StateProvider<int> homeTabIndexProvider {QStringLiteral("homeTabIndexProvider"), [](Ref) { return 0; }};

// Picks at most one server per listed country, in the order of the codes and not of the catalogue;
// a country without servers is skipped. With US loads of 60, 20 and 20, the first of the two 20s
// is taken.
QList<Server> _pickRepresentatives(const QList<Server> &servers)
{
    QList<Server> picked;
    for (const char *code : {"US", "GB", "DE", "JP", "SG"}) {
        QList<Server> country;
        for (const Server &server : servers) {
            // Upper-casing lets a code such as "us" match.
            if (server.country_code.toUpper() == QLatin1String(code))
                country.append(server);
        }
        if (country.isEmpty())
            continue;
        // Stable: among equal loads the first in catalogue order wins.
        std::stable_sort(country.begin(), country.end(),
            [](const Server &a, const Server &b) { return a.loadPercent() < b.loadPercent(); });
        picked.append(country.first());
    }
    return picked;
}

// Each limit belongs to the next band: 39.9 is Optimal, 40 Excellent, 70 Good and 90 Busy.
ServerQuality serverQualityFor(double loadPercent)
{
    if (loadPercent < 40)
        return {QStringLiteral("Optimal"), 0xFF10B981};
    if (loadPercent < 70)
        return {QStringLiteral("Excellent"), 0xFF34D399};
    if (loadPercent < 90)
        return {QStringLiteral("Good"), 0xFFF59E0B};
    return {QStringLiteral("Busy"), 0xFFEF4444};
}

} // namespace vesk
