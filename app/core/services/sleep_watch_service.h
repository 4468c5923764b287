#pragma once

#include <QDBusConnection>
#include <QObject>

namespace vesk {

// Tells when the machine wakes from suspend, so that the tunnel can be
// checked at once rather than at the next round of a slow timer: logind's
// PrepareForSleep(false) on the system bus. Where there is no system bus or
// no logind, it tells nothing, and nothing else changes.
class SleepWatchService : public QObject
{
    Q_OBJECT
public:
    static constexpr auto kService = "org.freedesktop.login1";
    static constexpr auto kPath = "/org/freedesktop/login1";
    static constexpr auto kInterface = "org.freedesktop.login1.Manager";
    static constexpr auto kSignal = "PrepareForSleep";

    // `bus` is the system bus in the client; tests give a private one.
    explicit SleepWatchService(QDBusConnection bus = QDBusConnection::systemBus(), QObject *parent = nullptr);

    // Whether the signal is being listened for.
    bool watching() const { return m_watching; }

Q_SIGNALS:
    void suspending();
    void resumed();

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    bool m_watching = false;
};

} // namespace vesk
