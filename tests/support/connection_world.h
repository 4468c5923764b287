#pragma once

// The connection engine with everything real but the tunnel and the time: a
// backend on loopback (the reference backend or a scripted one), a real
// preference file, a tunnel driver that records what it is asked, and a
// clock the test moves.

#include "core/providers/api_providers.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/catalogue_providers.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/ip_service.h"
#include "core/services/tunnel_service.h"
#include "support/await_task.h"
#include "support/fake_clock.h"

#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace QTest {
template<>
inline char *toString(const vesk::VpnConnectionState &state)
{
    return qstrdup(vesk::vpnConnectionStateText(state).toUtf8().constData());
}
} // namespace QTest

namespace vesk::test {

// Records every start and stop; can be told to fail, or to take a while
// (counted on the fake clock).
class FakeTunnelDriver : public TunnelDriver
{
public:
    explicit FakeTunnelDriver(std::shared_ptr<FakeClock> clock) : m_clock(std::move(clock)) { }

    QCoro::Task<> connect(QString config) override
    {
        started << config;
        if (startTakes > Clock::Duration::zero())
            co_await m_clock->sleep(startTakes);
        if (!startFailure.isEmpty())
            throw std::runtime_error(startFailure.toStdString());
        running = true;
    }
    QCoro::Task<> disconnect() override
    {
        ++stops;
        if (stopTakes > Clock::Duration::zero())
            co_await m_clock->sleep(stopTakes);
        if (!stopFailure.isEmpty())
            throw std::runtime_error(stopFailure.toStdString());
        running = false;
    }
    QCoro::Task<std::optional<TunnelTraffic>> traffic() override { co_return running ? counters : std::nullopt; }
    QCoro::Task<bool> isRunning() override
    {
        ++statusQueries;
        if (!statusFailure.isEmpty())
            throw std::runtime_error(statusFailure.toStdString());
        if (!statusAnswers.isEmpty())
            co_return statusAnswers.takeFirst();
        co_return running;
    }

    QStringList started;
    int stops = 0;
    int statusQueries = 0;
    bool running = false;
    QList<bool> statusAnswers; // given before `running` is consulted
    QString startFailure;
    QString stopFailure;
    QString statusFailure;
    // What the device counts while running; none: the driver cannot tell.
    std::optional<TunnelTraffic> counters;
    Clock::Duration startTakes {0};
    Clock::Duration stopTakes {0};

private:
    std::shared_ptr<FakeClock> m_clock;
};

struct ConnectionWorld
{
    explicit ConnectionWorld(const QString &baseUrl, std::vector<Override> extra = {})
        : clock(std::make_shared<FakeClock>()),
          driver(std::make_shared<FakeTunnelDriver>(clock)),
          prefs(std::make_shared<PreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")))),
          api(std::make_shared<ApiClient>(ApiClientOptions {baseUrl}, SecureStore::memoryOnly())),
          container(overrides(std::move(extra)))
    {
        awaitTask(container.future(authStateProvider));
    }

    // The test's own overrides come first and so win over the defaults.
    std::vector<Override> overrides(std::vector<Override> extra)
    {
        std::vector<Override> all = std::move(extra);
        std::vector<Override> defaults {
            apiClientProvider.overrideWithValue(api),
            preferenceStoreProvider.overrideWithValue(prefs),
            clockProvider.overrideWithValue(clock),
            tunnelServiceProvider.overrideWithValue(std::make_shared<TunnelService>(driver)),
            // No public IP lookups leave the machine in these tests.
            ipServiceProvider.overrideWithValue(std::make_shared<IpService>(IpServiceOptions {})),
            deviceInfoServiceProvider.overrideWithValue(std::make_shared<DeviceInfoService>([] {
                return DeviceFacts {
                    QStringLiteral("machine-under-test"), QStringLiteral("testhost"), QStringLiteral("Debian 12")};
            })),
        };
        for (auto &o : defaults)
            all.push_back(std::move(o));
        return all;
    }

    ConnectionNotifier &connection() { return container.notifier(connectionStateProvider); }
    VpnConnectionState state() { return container.read(connectionStateProvider); }
    template<class P>
    auto read(const P &provider)
    {
        return container.read(provider);
    }

    void signIn(const QString &email, const QString &password)
    {
        awaitTask(container.notifier(authStateProvider).login(email, password));
    }
    void setSettings(bool killSwitch, const QString &dns)
    {
        auto &settings = container.notifier(settingsProvider);
        awaitTask(settings.setKillSwitch(killSwitch));
        awaitTask(settings.setDnsServers(dns));
    }
    QList<Server> servers() { return awaitTask(container.future(serversProvider)); }
    Server serverCalled(const QString &city)
    {
        for (const Server &server : servers()) {
            if (server.city == city)
                return server;
        }
        throw std::runtime_error("no server in " + city.toStdString());
    }

    // Runs a connect to the end, moving the fake clock along when the
    // driver is told to take its time.
    void connectTo(const Server &server) { awaitTask(connection().connect(server)); }
    void disconnect() { awaitTask(connection().disconnect()); }
    void settle() { QCoreApplication::processEvents(); }

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<FakeTunnelDriver> driver;
    std::shared_ptr<PreferenceStore> prefs;
    std::shared_ptr<ApiClient> api;
    ProviderContainer container;
};

} // namespace vesk::test
