#pragma once

#include "tunnel_paths.h"

#include <QString>

#include <csignal>

namespace vesk::host {

// Asks a running tunnel to make way for the next one: it takes down its
// device, routes and DNS but leaves its kill switch closed (and marked), so
// that the next tunnel's start swaps it for its own in one nft transaction
// and no packet gets out around either tunnel in between.
inline constexpr int kHandOverSignal = SIGUSR1;

// The service process: runs the tunnel described by the file until asked to
// stop (SIGTERM, SIGINT, SIGHUP) or to hand over (kHandOverSignal). True when
// it ran and stopped, or handed over, cleanly.
//
//  1. parse and check the file      6. routes (policy routing for a full tunnel)
//  2. clean up a crashed run        7. DNS
//  3. kill switch (full tunnel)     8. tell the starter it is up; wait
//  4. device, configured            9. tear down in reverse; the kill switch
//  5. addresses, MTU, link up          goes only on a deliberate stop
bool RunTunnelService(const QString &configPath);

// Removes everything a run may have left: device, rules, routes, firewall
// tables, DNS changes. For a start after a crash and for /svc-remove.
void CleanUpTunnelLeftovers(const TunnelPaths &paths, bool includingKillSwitch);

} // namespace vesk::host
