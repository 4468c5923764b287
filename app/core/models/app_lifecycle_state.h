#pragma once

namespace vesk {

// Where the application stands with the user. On the desktop: `resumed`
// while the window is shown, `paused` while it is hidden to the tray or
// minimised, `detached` once the window is gone (quitting).
enum class AppLifecycleState { resumed, inactive, paused, detached };

} // namespace vesk
