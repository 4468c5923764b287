#pragma once

// The environment the real client runs in under test: no display (offscreen),
// a home of its own, and no session bus, so nothing of the machine's user
// (settings, keyring) is read or changed.

#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace vesk::test {

inline QProcessEnvironment clientEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    return env;
}

} // namespace vesk::test
