#pragma once

// What the executable hands to the app library's entry point. The window and
// its engine belong to the executable; the app draws into them. The app and
// the executable talk only through the channels of `messenger`.

#include <QStringList>

class QQuickView;

namespace vesk::channel {
class BinaryMessenger;
}

struct VeskAppHost
{
    static constexpr int kAbiVersion = 1;

    int abiVersion = kAbiVersion;
    // The process's arguments after the program name (a deep link may be one).
    QStringList arguments;
    // Created hidden; the app applies its window options before showing it.
    QQuickView *window = nullptr;
    vesk::channel::BinaryMessenger *messenger = nullptr;
};

// The app library's entry point: runs the start-up sequence and returns once
// it is under way. 0 when the app started; otherwise the process exit code.
using VeskAppMain = int (*)(const VeskAppHost *host);
inline constexpr const char *kVeskAppMainSymbol = "vesk_app_main";
