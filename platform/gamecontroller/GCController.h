#pragma once
// A connected game controller.
//
// - One object per connection: a controller that disconnects and connects
//   again is a new object. Objects stay valid after the disconnect; their
//   haptics then drive nothing.
// - `vendorName`, `number` and `haptics` are fixed when the controller
//   connects and may be read from any thread.
// - The backend numbers each connection: from 1, never reused in the
//   process (a controller that connects again gets a new number). Its
//   haptics write trace lines as source "controller<number>"
//   (HapticTraceOutput.h), on the process's trace.
// - GCControllerDidConnectNotification / GCControllerDidDisconnectNotification
//   are posted on NSNotificationCenter::defaultCenter() with the controller as
//   the object by the layer's backend (ControllerBackend.h), from its own
//   event thread (never the main thread), in the order the connections happen.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "NSObject.h"

class ControllerDevice;
class GCDeviceHaptics;
class HapticOutput;

inline constexpr const char* GCControllerDidConnectNotification = "GCControllerDidConnectNotification";
inline constexpr const char* GCControllerDidDisconnectNotification = "GCControllerDidDisconnectNotification";

// How the backend made a connection known.
struct GCControllerConnection {
    int number = 0;                     // 0: none (made outside a backend), no trace
    std::shared_ptr<HapticOutput> felt; // null, or sees each change felt on the motors
};

class GCController : public NSObject {
public:
    // Made by the layer's backend when a controller connects. `device` is null
    // for a controller without rumble motors, which then has no haptics.
    GCController(std::optional<std::string> vendorName, std::shared_ptr<ControllerDevice> device,
                 GCControllerConnection connection = {});

    // The controllers connected now. The first call brings up the layer's
    // backend, which then posts a connect notification for each controller it
    // finds.
    static std::vector<std::shared_ptr<GCController>> controllers();

    // The maker's name for the controller; none when the device gives none.
    const std::optional<std::string>& vendorName() const { return m_vendorName; }
    // The backend's number for this connection (0 when made outside one).
    int number() const { return m_number; }
    // The controller's rumble, or null when it has no motors.
    std::shared_ptr<GCDeviceHaptics> haptics() const { return m_haptics; }

private:
    const std::optional<std::string> m_vendorName;
    const int m_number;
    const std::shared_ptr<GCDeviceHaptics> m_haptics;
};
