#pragma once
// Feels a haptic engine's playback on a controller's two rumble motors.
//
// Mapping, one event at a time:
// - Intensity sets the strength; sharpness moves it between the motors: the
//   low-frequency (heavy) motor carries the dull end, the high-frequency
//   (light) motor the sharp end, crossfading so that the middle keeps both
//   at full strength:
//       low  = intensity * min(1, 2 * (1 - sharpness))
//       high = intensity * min(1, 2 * sharpness)
// - A continuous event holds its levels from its start to its end; a
//   transient (tap) is the same levels for the engine's short tap length
//   (kTransientDuration). Both ends come from the engine's scheduler, so the
//   output keeps no clock of its own.
// - Overlapping events: each motor runs at the strongest level any event
//   being felt asks of it.
// - Audio events are not felt and are ignored.
// - Silence (both motors 0) as soon as no event is felt, and when the output
//   is released while something was felt.
// - Once the device says it is no longer connected, the output reports the
//   device gone (GameControllerDisconnect) and its engine stops.
//
// - Watching (optional): each felt change is written to the trace, with the
//   levels the motors are left at after it (combined over every event being
//   felt), one line per change, also when the levels stay; and handed to the
//   felt record as it came. Audio events reach neither.
//
// `apply` may come from any thread (the engine calls it from its playback
// thread, one change at a time); the device is told only when a level changes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "HapticOutput.h"
#include "HapticTraceOutput.h"

class ControllerDevice;

struct MotorLevels {
    float low = 0;
    float high = 0;
    bool operator==(const MotorLevels&) const = default;
};

class RumbleOutput final : public HapticOutput {
public:
    // Who else sees what is felt; either may be null.
    struct Watchers {
        std::shared_ptr<HapticTraceOutput> trace;
        std::shared_ptr<HapticOutput> felt;
    };

    explicit RumbleOutput(std::shared_ptr<ControllerDevice> device, Watchers watchers = {});
    ~RumbleOutput() override;

    void apply(const HapticChange& change) override;
    std::optional<CHHapticEngineStoppedReason> deviceGone() const override;

    // The levels one event asks of the motors (inputs clamped to 0...1).
    static MotorLevels levelsFor(float intensity, float sharpness);

private:
    MotorLevels combined() const;

    const std::shared_ptr<ControllerDevice> m_device;
    const Watchers m_watchers;
    std::mutex m_mutex;
    std::map<std::uint64_t, MotorLevels> m_felt; // by event id
    MotorLevels m_current;
};
