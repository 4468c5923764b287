#pragma once

#include "core/services/desktop_notification_service.h"
#include "core/services/task_lifetime.h"

#include <QCoro/QCoroTask>

namespace vesk {

// Desktop notices through the Freedesktop notification server
// (org.freedesktop.Notifications on the session bus). The call is
// asynchronous and bounded: a desktop with no server, or one that does not
// answer, costs a debug log line and nothing else. A new notice replaces the
// previous one of this client, so they do not pile up.
class FreedesktopNotificationService : public DesktopNotificationService
{
public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";
    static constexpr auto kInterface = "org.freedesktop.Notifications";
    // A server that does not answer in this time is taken as absent.
    static constexpr int kCallTimeoutMs = 5000;

    void notify(const DesktopNotification &notification) override;

private:
    QCoro::Task<> send(DesktopNotification notification);

    // The server's id of our last notice, which the next one replaces.
    uint m_lastId = 0;
    Lifetime m_life;
};

} // namespace vesk
