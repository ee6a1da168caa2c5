#pragma once
// Haptic playback runs on the host's one clock: an engine's timer wakes its
// playback strand when the next change is due. `HapticClock::steady()` is the
// monotonic clock every engine uses unless given another; tests step a
// `ManualHapticClock`, whose `advance` wakes each engine at each due time in
// turn and returns once what was due has reached the engines' outputs (a wake
// hands its changes to the output before it returns). Any number of engines
// may share one clock, and with it the script's timers and the queues'.
#include "HostClock.h"
#include "ManualHostClock.h"

using HapticClock = HostClock;
using ManualHapticClock = ManualHostClock;
