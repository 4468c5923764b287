#pragma once

namespace vesk::host {

// Runs the desktop application: the main window with the app library in it.
// Returns the process exit code.
int runDesktopApplication(int argc, char **argv);

} // namespace vesk::host
