#pragma once

#include <QString>

namespace vesk {

// A notice for the desktop's notification area, for moments the user should
// hear of while the window is hidden.
struct DesktopNotification
{
    QString summary;
    QString body;
};

// Puts notices on the desktop. Never waits and never fails towards the
// caller: on a desktop without a notification server nothing is shown.
// Tests put a recording fake here.
class DesktopNotificationService
{
public:
    virtual ~DesktopNotificationService() = default;

    virtual void notify(const DesktopNotification &notification) = 0;
};

} // namespace vesk
