#pragma once

class QQuickWindow;

namespace vesk {

class ProviderContainer;

// For the start-up benchmark only (VESKVPN_BENCH_FIRST_FRAME set): prints
// when the first frame with the app root and the first frame of the home
// route reached the screen, as epoch nanoseconds on standard output.
void reportStartupFrames(QQuickWindow *window, ProviderContainer &container);

} // namespace vesk
