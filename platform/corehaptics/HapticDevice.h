#pragma once
// The simulated device the haptics layer runs on: what its hardware supports
// and where its own engine's playback is felt.
//
// Capabilities: haptics and audio are supported unless the launch
// environment says otherwise (BRIVANA_DEVICE_HAPTICS=0, BRIVANA_DEVICE_AUDIO=0),
// read anew on every query so a script's fallback path can be tried. Without
// haptics the device engine cannot be created. Tests may override both.
//
// Output: the device engine's playback goes to a trace (HapticTraceOutput,
// source "device", on the process's trace: stderr in the app, nowhere in a
// program that has not turned it on) unless replaced. Engines take the
// output, and the engine options (clock, faults; the defaults unless a test
// sets others), when they are created.
//
// Thread-safe.
#include <memory>
#include <optional>

#include "CHHapticDeviceCapability.h"
#include "CHHapticEngine.h"
#include "HapticOutput.h"

inline constexpr const char* kDeviceHapticsEnvironmentKey = "BRIVANA_DEVICE_HAPTICS";
inline constexpr const char* kDeviceAudioEnvironmentKey = "BRIVANA_DEVICE_AUDIO";

class HapticDevice {
public:
    static CHHapticDeviceCapability capabilities();
    // nullopt returns to the launch environment's description.
    static void overrideCapabilities(std::optional<CHHapticDeviceCapability> capabilities);

    static std::shared_ptr<HapticOutput> output();
    // null returns to the trace.
    static void setOutput(std::shared_ptr<HapticOutput> output);

    static HapticEngineOptions engineOptions();
    // {} returns to the defaults.
    static void setEngineOptions(HapticEngineOptions options);
};
