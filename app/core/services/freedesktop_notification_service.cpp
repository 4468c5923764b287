/*
 * Shows a notice through an asynchronous call on the session bus. notify() only starts send(),
 * which reports failures to the debug log and keeps the id from a successful reply in m_lastId,
 * where the next call picks it up.
 */
#include "freedesktop_notification_service.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace vesk {

void FreedesktopNotificationService::notify(const DesktopNotification &notification)
{
    spawn(QStringLiteral("FreedesktopNotificationService: notify"), send(notification));
}

// The notice is taken by value because the coroutine can outlive the reference passed to notify().
QCoro::Task<> FreedesktopNotificationService::send(DesktopNotification notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qDebug().noquote() << "FreedesktopNotificationService: notify failed: no session bus";
        co_return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
        QString::fromLatin1(kInterface), QStringLiteral("Notify"));
    // The desktop entry names the application for the server's settings and
    // grouping; the texts are plain (a body may be read as markup, so it is
    // escaped).
    const QVariantMap hints {{QStringLiteral("desktop-entry"), QStringLiteral("veskvpn")},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    // An m_lastId of 0 asks for a new notice rather than a replacement. The empty list means no
    // action buttons, and -1 leaves the display time to the server.
    call << QStringLiteral("Vesk VPN") << m_lastId << QStringLiteral("veskvpn") << notification.summary
         << notification.body.toHtmlEscaped() << QStringList() << hints << -1;
    const auto alive = m_life.token();
    QDBusPendingReply<uint> reply = bus.asyncCall(call, kCallTimeoutMs);
    co_await reply;
    // The service may have been destroyed during the wait, so this check has to come before
    // m_lastId is touched.
    if (alive.expired())
        co_return;
    if (reply.isError()) {
        qDebug().noquote() << "FreedesktopNotificationService: notify failed:" << reply.error().message();
        co_return;
    }
    // Reached only on success: after a failed call the earlier id stays in use.
    m_lastId = reply.value();
}

} // namespace vesk
