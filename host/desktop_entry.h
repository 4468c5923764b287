#pragma once

// The desktop role lives in a library of its own (data/libzarphvpn-desktop.so
// beside the executable), so that the windowless roles, which root starts
// several times per connect, load Qt Core and nothing of the GUI stack.

namespace vesk::host {

// Runs the desktop application with the process's arguments; returns the
// process exit code.
using DesktopMain = int (*)(int argc, char **argv);
inline constexpr auto kDesktopMainSymbol = "zarphvpn_desktop_main";
inline constexpr auto kDesktopLibrary = "data/libzarphvpn-desktop.so";

} // namespace vesk::host
