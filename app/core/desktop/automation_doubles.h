#pragma once

// Stand-ins a test build of the client can run with, so that whole-client
// tests drive the real screens without root or waiting:
//
//   VESKVPN_AUTOMATION_TUNNEL=fake     the tunnel starts and stops at once
//                                      (after a short, visible step)
//   VESKVPN_AUTOMATION_CLOCK=driven    time moves only on "clock advance"
//
// Compiled only with VESKVPN_AUTOMATION; each needs its variable.

#include "core/providers/provider_container.h"

#include <memory>
#include <vector>

namespace vesk {

class DrivenClock;

struct AutomationDoubles
{
    std::vector<Override> overrides;
    std::shared_ptr<DrivenClock> clock; // when the clock is driven
};

AutomationDoubles automationDoublesFromEnvironment();

} // namespace vesk
