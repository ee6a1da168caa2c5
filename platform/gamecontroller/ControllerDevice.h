#pragma once
// One physical (or virtual) controller as a backend sees it: the single
// primitive a backend provides is holding its two rumble motors at given
// levels. Everything about timing (which events are felt when, pulses,
// silence at the end) lives above, in RumbleOutput.
//
// Guarantees a backend keeps:
// - `setVibration` may be called from any thread and returns promptly (it
//   may wait briefly for the backend's own lock); the latest call wins.
// - Levels stay felt until the next call, however long that is (the backend
//   renews whatever lease the device needs), and stop once the device is gone.
class ControllerDevice {
public:
    virtual ~ControllerDevice() = default;

    // Low- and high-frequency motor levels, each 0...1 (clamped).
    virtual void setVibration(float low, float high) = 0;
    // Optional: false once the controller has gone for good (unplugged).
    virtual bool isConnected() const { return true; }
};
