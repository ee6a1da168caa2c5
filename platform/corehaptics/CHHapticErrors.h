#pragma once
// Errors of the haptics layer: one domain, a code per kind of refusal, and a
// human-readable description in the error's user information.
#include <string>

#include "NSError.h"

inline constexpr const char* kCHHapticErrorDomain = "CHHapticErrorDomain";

enum class CHHapticErrorCode : long {
    EngineNotRunning = -4805,     // a player was started on a stopped engine
    EngineReleased = -4806,       // the player's engine no longer exists
    OperationNotPermitted = -4808,// e.g. pause of a player that is not playing
    InvalidEventType = -4821,     // an event type the engine does not know
    InvalidParameterType = -4822, // a parameter identifier the engine does not know
    InvalidParameterValue = -4823,// a value outside its identifier's range
    InvalidEventTime = -4824,     // a relative time or start time outside 0...kMaximumRelativeTime
    InvalidEventDuration = -4825, // a duration outside its event type's range
    Unsupported = -4809,          // asked of this engine but not offered by it
    HardwareUnavailable = -4810,  // the device describes no haptic hardware
    InjectedFailure = -4899,      // the test seam's default failure
};

inline NSError makeHapticError(CHHapticErrorCode code, const std::string& description)
{
    return NSError::withDescription(kCHHapticErrorDomain, static_cast<long>(code), description);
}
