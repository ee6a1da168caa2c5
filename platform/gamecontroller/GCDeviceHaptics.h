#pragma once
// A controller's haptics: makes haptic engines felt on its rumble motors.
//
// - Each engine gets its own RumbleOutput over the controller's device, with
//   the controller's watchers (its trace, its felt record); two engines of
//   one controller share the motors, the latest change wins.
// - After the controller disconnects, an engine stops at its next change
//   (its output reports the device gone) and its stopped handler is told
//   GameControllerDisconnect; nothing is felt any more.
// - Engines are made with the engine options set here (clock, faults), the
//   defaults unless a test sets others.
// - Thread-safe.
#include <memory>
#include <mutex>
#include <string_view>

#include "CHHapticEngine.h"
#include "RumbleOutput.h"

class ControllerDevice;

using GCHapticsLocality = std::string_view;
// Every actuator of the controller: both motors.
inline constexpr GCHapticsLocality GCHapticsLocalityDefault = "Default";

class GCDeviceHaptics {
public:
    explicit GCDeviceHaptics(std::shared_ptr<ControllerDevice> device, RumbleOutput::Watchers watchers = {})
        : m_device(std::move(device)), m_watchers(std::move(watchers))
    {
    }

    // An engine over the controller's motors, or null: for a locality this
    // layer does not drive (only GCHapticsLocalityDefault is offered) or when
    // the haptics layer refuses the engine.
    std::shared_ptr<CHHapticEngine> createEngineWithLocality(GCHapticsLocality locality) const;

    void setEngineOptions(HapticEngineOptions options);

private:
    const std::shared_ptr<ControllerDevice> m_device;
    const RumbleOutput::Watchers m_watchers;
    mutable std::mutex m_mutex;
    HapticEngineOptions m_options;
};
