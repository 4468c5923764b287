#pragma once

// A free session with a cap, on a scripted backend, and the connection
// engine around it with a clock the test moves: for the session limit and
// what reacts to it.

#include "core/providers/session_limit_controller.h"
#include "support/connection_world.h"
#include "support/scripted_backend.h"

#include <QJsonDocument>

#include <algorithm>

namespace vesk::test {

using Millis = std::chrono::milliseconds;

inline const QByteArray kServerJson
    = R"({"id":7,"name":"Kenya Nairobi","hostname":"ke-7.vpn.test","public_ip":"127.0.0.1",
    "city":"Nairobi","country_code":"KE","status":"active","current_peers":1,"max_peers":100})";
inline const QByteArray kOtherServerJson = R"({"id":8,"name":"Lagos","hostname":"ng-8.vpn.test","public_ip":"127.0.0.1",
    "city":"Lagos","country_code":"NG","status":"active","current_peers":1,"max_peers":100})";
// One the tunnel would accept: the app reads it with the tunnel's parser.
inline const QByteArray kConfig
    = "[Interface]\\nPrivateKey = aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8hIT8=\\nAddress = 10.71.0.2/32\\n";

inline Server serverFrom(const QByteArray &json)
{
    return Server::fromJson(QJsonDocument::fromJson(json).object());
}

// Who is signed in, fixed for the test.
class FixedAuth : public AuthStateNotifier
{
public:
    explicit FixedAuth(AuthState state) : m_state(std::move(state)) { }
    QCoro::Task<AuthState> build(Ref) override { co_return m_state; }

private:
    AuthState m_state;
};

inline AuthState signedIn(const QString &plan, std::optional<qint64> capMinutes)
{
    AuthState state;
    state.is_authenticated = true;
    state.user_id = 1;
    state.plan = plan;
    state.session_cap_minutes = capMinutes;
    return state;
}

// A configuration whose tunnel routes everything, so the executable puts its
// kill-switch table up with it.
inline const QByteArray kRoutingEverythingConfig
    = "[Interface]\\nPrivateKey = aGVsbG8gd29ybGQgaGVsbG8gd29ybGQgaGVsbG8hIT8=\\nAddress = 10.71.0.2/32\\n\\n"
      "[Peer]\\nPublicKey = cGVlciBwdWJsaWMga2V5IHBlZXIgcHVibGljIGtleSE=\\nAllowedIPs = 0.0.0.0/0\\n";

// Free sessions on server 7, granted for `grantedMinutes`; the
// recommendation is server 8 unless told.
struct CapBackend : ScriptedBackend
{
    explicit CapBackend(int grantedMinutes = 60, const QByteArray &config = kConfig)
    {
        on("GET /api/free/servers", 200, "{\"data\":[" + kServerJson + "]}");
        on("POST /api/free/connect", 200,
            "{\"data\":{\"config\":\"" + config
                + "\",\"session_token\":\"t\",\"session_cap_minutes\":" + QByteArray::number(grantedMinutes) + "}}");
        on("POST /api/free/disconnect", 200, R"({"success":true})");
        on("GET /api/servers/recommended", 200, "{\"data\":" + kOtherServerJson + "}");
        on("GET /api/peers", 200,
            R"({"data":[{"id":4,"protocol":"wireguard","created_at":"2024-05-01T10:00:00Z","is_active":true,"server":{"id":7,"name":"Kenya Nairobi","city":"Nairobi","country_code":"KE"}}]})");
        on("GET /api/peers/4/wireguard-config", 200, "{\"data\":{\"config\":\"" + kConfig + "\"}}");
    }
    int connects() const
    {
        return static_cast<int>(std::count_if(requests.cbegin(), requests.cend(), [](const Seen &seen) {
            return seen.path == QLatin1String("/api/free/connect") || seen.path.endsWith(u"/wireguard-config");
        }));
    }
};

// Keeps the notices the client puts on the desktop.
class RecordingNotifications : public DesktopNotificationService
{
public:
    void notify(const DesktopNotification &notification) override { shown.push_back(notification); }
    std::vector<DesktopNotification> shown;
};

struct CapWorld : ConnectionWorld
{
    explicit CapWorld(
        const ScriptedBackend &backend, std::optional<AuthState> auth = std::nullopt, std::vector<Override> extra = {})
        : CapWorld(backend, std::move(auth), std::move(extra), std::make_shared<RecordingNotifications>())
    {
    }
    SessionLimitController &limit() { return container.notifier(sessionLimitProvider); }
    SessionLimitState limitState() { return container.read(sessionLimitProvider); }
    std::optional<Millis> remaining() { return container.read(sessionRemainingProvider); }
    void lifecycle(AppLifecycleState state) { container.set(appLifecycleProvider, state); }
    void passTime(Clock::Duration by)
    {
        clock->advance(by);
        settle();
    }
    // The machine sleeps: the time of day moves on, but no timer of the
    // event loop counts it.
    void suspendFor(Clock::Duration by)
    {
        clock->set(clock->now().plus(by));
        settle();
    }
    int requestsTo(const QString &path) const
    {
        return static_cast<int>(std::count_if(m_backend.requests.cbegin(), m_backend.requests.cend(),
            [&](const ScriptedBackend::Seen &seen) { return seen.path == path; }));
    }

    std::shared_ptr<RecordingNotifications> notifications;

private:
    CapWorld(const ScriptedBackend &backend, std::optional<AuthState> auth, std::vector<Override> extra,
        std::shared_ptr<RecordingNotifications> recording)
        : ConnectionWorld(backend.baseUrl(), withAuth(std::move(extra), auth, recording)),
          notifications(std::move(recording)),
          m_backend(backend)
    {
        container.read(sessionLimitProvider);
        settle();
    }
    static std::vector<Override> withAuth(std::vector<Override> overrides, const std::optional<AuthState> &auth,
        const std::shared_ptr<RecordingNotifications> &notifications)
    {
        if (auth)
            overrides.push_back(authStateProvider.overrideWith([auth] { return std::make_unique<FixedAuth>(*auth); }));
        overrides.push_back(desktopNotificationServiceProvider.overrideWithValue(
            std::shared_ptr<DesktopNotificationService>(notifications)));
        return overrides;
    }

    const ScriptedBackend &m_backend;
};

} // namespace vesk::test
