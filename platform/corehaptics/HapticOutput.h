#pragma once
// Where a haptic engine's playback is felt. The engine's scheduler (shared
// by every backend) times the pattern's events and reports each change here;
// a backend only turns changes into something felt (a trace line, a
// controller's rumble motors).
//
// Contract:
// - `apply` (required) is called on the engine's playback strand (a worker
//   of the shared dispatch pool), never inside the call that started the
//   player, one change at a time, in time order. `change.time` is when the
//   change was due on the engine's clock.
// - `deviceGone` (optional; by default the device never goes) is asked on
//   the same strand right after each `apply`. An output whose device has
//   gone for good (a controller unplugged) answers why; every engine playing
//   through it then stops and calls its stopped handler with that reason.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "CHHapticEngineStoppedReason.h"

struct HapticChange {
    enum class Kind { Start, End };
    Kind kind;
    std::chrono::steady_clock::time_point time;
    std::uint64_t eventId = 0; // unique per played instance of an event
    std::string eventType;     // passed through unchanged, e.g. "HapticContinuous"
    float intensity = 0;       // "HapticIntensity", 0...1
    float sharpness = 0;       // "HapticSharpness", 0...1
    double duration = 0;       // seconds the event is felt for
};

class HapticOutput {
public:
    virtual ~HapticOutput() = default;
    virtual void apply(const HapticChange& change) = 0;
    virtual std::optional<CHHapticEngineStoppedReason> deviceGone() const { return std::nullopt; }
};
