#include "sleep_watch_service.h"

#include <QDBusError>
#include <QDebug>

namespace vesk {

SleepWatchService::SleepWatchService(QDBusConnection bus, QObject *parent) : QObject(parent)
{
    if (!bus.isConnected()) {
        qDebug().noquote() << "SleepWatchService: watching for resume failed: no system bus";
        return;
    }
    // Only logind's own signal counts: the bus names its sender, and another
    // program saying the same words is not heard.
    m_watching = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
        QString::fromLatin1(kSignal), this, SLOT(onPrepareForSleep(bool)));
    if (!m_watching)
        qDebug().noquote() << "SleepWatchService: watching for resume failed:" << bus.lastError().message();
}

void SleepWatchService::onPrepareForSleep(bool start)
{
    if (start)
        Q_EMIT suspending();
    else
        Q_EMIT resumed();
}

} // namespace vesk
