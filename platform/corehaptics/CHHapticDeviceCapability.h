#pragma once
// What a device's haptic hardware supports, as the simulated device describes
// it (HapticDevice).
struct CHHapticDeviceCapability {
    bool supportsHaptics = true;
    bool supportsAudio = true;
};
