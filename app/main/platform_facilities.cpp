/*
 * Checks at start-up that the desktop offers what the client needs, and prepares some of it. Each
 * check returns quietly when the need is met and throws std::runtime_error with a readable reason
 * when it is not. registerAll runs them in the order of its table and turns a throw into a warning
 * and a name in the returned list, so one failure does not keep the later checks from running.
 */
#include "platform_facilities.h"

#include "core/services/preference_store.h"

#include <QDBusConnection>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>

#include <functional>
#include <stdexcept>
#include <utility>

namespace vesk {

namespace {

void registerDeviceInformation()
{
    if (QSysInfo::machineUniqueId().isEmpty())
        throw std::runtime_error("no machine identifier (/etc/machine-id)");
}

void registerSecureStore()
{
    // The first call to sessionBus() opens the connection, which Qt then shares with later callers
    // in the process.
    if (!QDBusConnection::sessionBus().isConnected())
        throw std::runtime_error("no D-Bus session bus; sign-in will last for this run only");
}

void registerApplicationPaths()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // mkpath also succeeds when the folder already exists, so only the first start creates
    // anything.
    if (path.isEmpty() || !QDir().mkpath(path))
        throw std::runtime_error("cannot create the application data folder " + path.toStdString());
}

void registerPreferenceStore()
{
    // QSettings opens its file as it is made: a FIFO there would hold the
    // start for ever.
    PreferenceStore::refuseUnlessAFile(PreferenceStore::defaultFilePath());
    // The default constructor finds the file through the application's organisation and
    // application names, so these must be set before registerAll runs.
    QSettings settings;
    if (!settings.isWritable())
        throw std::runtime_error("the preference file " + settings.fileName().toStdString() + " is not writable");
}

void registerUrlLauncher()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        throw std::runtime_error("xdg-open is not installed; web pages cannot be opened");
}

} // namespace

QStringList PlatformFacilities::registerAll()
{
    const std::pair<const char *, std::function<void()>> facilities[] = {
        {"device information", registerDeviceInformation},
        {"secure store", registerSecureStore},
        {"application-data paths", registerApplicationPaths},
        {"preference store", registerPreferenceStore},
        {"URL launcher", registerUrlLauncher},
    };
    QStringList failed;
    // Only std::exception is caught: a check that throws another type would end the loop and leave
    // registerAll.
    for (const auto &[name, registerFacility] : facilities) {
        try {
            registerFacility();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("PlatformFacilities: %1 registration failed: %2")
                                        .arg(QString::fromLatin1(name), QString::fromUtf8(e.what()));
            failed << QString::fromLatin1(name);
        }
    }
    return failed;
}

} // namespace vesk
