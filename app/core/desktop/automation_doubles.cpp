#include "automation_doubles.h"

#include "core/providers/service_providers.h"
#include "core/providers/tunnel_providers.h"
#include "core/services/driven_clock.h"
#include "core/services/tunnel_driver.h"
#include "core/services/tunnel_service.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QTimer>

namespace vesk {

namespace {

// A tunnel that comes up and goes down after a short step, long enough for
// the screens to show connecting and disconnecting.
class InstantTunnelDriver : public TunnelDriver
{
public:
    QCoro::Task<> connect(QString) override
    {
        co_await step();
        // Set only after the step, so isRunning() still says false while connecting; disconnect()
        // clears it late in the same way.
        m_running = true;
    }
    QCoro::Task<> disconnect() override
    {
        co_await step();
        m_running = false;
    }
    QCoro::Task<bool> isRunning() override { co_return m_running; }

private:
    static QCoro::Task<> step()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(300);
        co_await timer;
    }
    bool m_running = false;
};

} // namespace

bool RecordingUrlLauncher::launch(const QUrl &url)
{
    // A refused address is left out of the list, while one that passes is noted even when m_fails
    // makes the call return false.
    if (!isLaunchable(url))
        return false;
    m_launched.append(url.toString());
    return !m_fails;
}

AutomationDoubles automationDoublesFromEnvironment()
{
    AutomationDoubles doubles;
    if (qEnvironmentVariable("VESKVPN_AUTOMATION_TUNNEL") == QLatin1String("fake")) {
        qDebug().noquote() << QStringLiteral("Automation: the tunnel is a stand-in");
        doubles.overrides.push_back(tunnelServiceProvider.overrideWithValue(
            std::make_shared<TunnelService>(std::make_shared<InstantTunnelDriver>())));
    }
    if (qEnvironmentVariable("VESKVPN_AUTOMATION_CLOCK") == QLatin1String("driven")) {
        qDebug().noquote() << QStringLiteral("Automation: time moves only when driven");
        // Driven time begins at the present moment, not at zero.
        doubles.clock = std::make_shared<DrivenClock>(Clock().now());
        doubles.overrides.push_back(clockProvider.overrideWithValue(std::shared_ptr<Clock>(doubles.clock)));
    }
    const QString launcher = qEnvironmentVariable("VESKVPN_AUTOMATION_LAUNCHER");
    if (launcher == QLatin1String("record") || launcher == QLatin1String("fail")) {
        qDebug().noquote() << QStringLiteral("Automation: links are noted, not opened");
        doubles.launcher = std::make_shared<RecordingUrlLauncher>(launcher == QLatin1String("fail"));
        doubles.overrides.push_back(
            urlLauncherProvider.overrideWithValue(std::shared_ptr<UrlLauncher>(doubles.launcher)));
    }
    return doubles;
}

} // namespace vesk
