#pragma once

// The tests' clock: it moves only when the test says so.

#include "core/services/driven_clock.h"

namespace vesk::test {

using FakeClock = DrivenClock;

} // namespace vesk::test
