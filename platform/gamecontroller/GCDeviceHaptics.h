#pragma once
// A controller's haptics: makes haptic engines felt on its rumble motors.
//
// - Each engine gets its own RumbleOutput over the controller's device; two
//   engines of one controller share the motors, the latest change wins.
// - After the controller disconnects, engines still work (players start and
//   play on time) but nothing is felt.
// - Thread-safe.
#include <memory>
#include <string_view>

class CHHapticEngine;
class ControllerDevice;

using GCHapticsLocality = std::string_view;
// Every actuator of the controller: both motors.
inline constexpr GCHapticsLocality GCHapticsLocalityDefault = "Default";

class GCDeviceHaptics {
public:
    explicit GCDeviceHaptics(std::shared_ptr<ControllerDevice> device) : m_device(std::move(device)) {}

    // An engine over the controller's motors, or null: for a locality this
    // layer does not drive (only GCHapticsLocalityDefault is offered) or when
    // the haptics layer refuses the engine.
    std::shared_ptr<CHHapticEngine> createEngineWithLocality(GCHapticsLocality locality) const;

private:
    const std::shared_ptr<ControllerDevice> m_device;
};
