#pragma once
// The failure-injection seam of the haptics layer, for failures that cannot
// be provoked for real. A test arms an operation with an error; the next
// `count` calls of that operation, on any engine of the process, fail with
// it (answer false or null and hand the error out; the stop completion gets
// it). A failing operation changes nothing: a failing engine start leaves the
// engine stopped, a failing stop leaves it running and its players playing,
// a failing player start leaves the player as it was.
//
// Thread-safe. Tests must `clear()` what they armed (ScopedHapticFault does).
#include <optional>

#include "CHHapticErrors.h"
#include "NSError.h"

enum class HapticOperation {
    EngineCreation,  // initAndReturnError, engineWithOutput
    EngineStart,     // startAndReturnError
    EngineStop,      // stopWithCompletionHandler (the completion gets the error)
    PatternCreation, // CHHapticPattern::initWithEvents
    PlayerCreation,  // createPlayerWithPattern, createAdvancedPlayerWithPattern
    PlayerStart,     // startAtTime
    PlayerCancel,    // cancelAndReturnError
    PlayerPause,     // pauseAtTime
    PlayerResume,    // resumeAtTime
};

class HapticFaults {
public:
    static NSError defaultError(HapticOperation operation);

    static void arm(HapticOperation operation, NSError error, int count = 1);
    static void arm(HapticOperation operation, int count = 1) { arm(operation, defaultError(operation), count); }
    static void clear();

    // Used by the layer: the error when this call of `operation` must fail.
    static std::optional<NSError> take(HapticOperation operation);
};

// Arms on construction, clears everything on destruction.
class ScopedHapticFault {
public:
    ScopedHapticFault(HapticOperation operation, NSError error, int count = 1) { HapticFaults::arm(operation, std::move(error), count); }
    explicit ScopedHapticFault(HapticOperation operation, int count = 1) { HapticFaults::arm(operation, count); }
    ~ScopedHapticFault() { HapticFaults::clear(); }
    ScopedHapticFault(const ScopedHapticFault&) = delete;
    ScopedHapticFault& operator=(const ScopedHapticFault&) = delete;
};
