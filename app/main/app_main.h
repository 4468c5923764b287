#pragma once

#include "app_host.h"

#include <QCoro/QCoroTask>

namespace vesk {

class ProviderContainer;

// What the start-up sequence sets up for the life of the process.
struct AppRuntime;

// The start-up sequence: window options, the single-instance guard, the
// state-cell container, the tray and the app root, in that order.
QCoro::Task<> runStartup(VeskAppHost host, AppRuntime &runtime);

} // namespace vesk

// The library's entry point, loaded by name by the executable.
extern "C" Q_DECL_EXPORT int vesk_app_main(const VeskAppHost *host);
