#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vesk {

class AutostartError : public std::runtime_error
{
public:
    explicit AutostartError(const QString &what);
};

// Starting the client at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/veskvpn.desktop (~/.config when the variable is
// unset or not absolute), that starts the executable minimised. The entry is
// written to a fresh file and renamed into place, so a reader never sees half
// of it and a link planted under its name is replaced, never followed; the
// folder must be a real folder of this user's. Failures throw AutostartError.
class AutostartService
{
public:
    static constexpr auto kEntryName = "veskvpn.desktop";
    // The option that starts the client without showing its window.
    static constexpr auto kStartMinimizedOption = "--start-minimized";

    // An empty configHome means the user's ($XDG_CONFIG_HOME, else
    // ~/.config); an empty executable means this process's program.
    explicit AutostartService(QString configHome = {}, QString executable = {});

    QString autostartFolder() const;
    QString entryPath() const;
    // An entry (a regular file, not a link) is in place.
    bool isEnabled() const;
    // Writes the entry anew (also to refresh the program's path).
    void enable();
    // Removes the entry; nothing to do when there is none.
    void disable();

    // The entry's text for `executable` (an absolute path without control
    // characters; anything else throws).
    static QByteArray entryText(const QString &executable);

private:
    int openFolder(bool create) const;

    QString m_configHome;
    QString m_executable;
};

} // namespace vesk
