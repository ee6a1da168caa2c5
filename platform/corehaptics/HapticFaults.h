#pragma once
// Failure injection for one haptic engine, for failures that cannot be
// provoked for real. A test arms an operation with an error; the next
// `count` calls of that operation on the engine (or engines) holding this
// object fail with it: they answer false or null and hand the error out,
// and a stop completion gets it. A failing operation changes nothing: a
// failing engine start leaves the engine stopped, a failing stop leaves it
// running and its players playing, a failing player start leaves the player
// as it was.
//
// An engine gets its object when it is made (HapticEngineOptions::faults,
// or a fresh one); `CHHapticEngine::faults()` reaches it afterwards. Nothing
// is shared between engines unless a test hands them the same object.
//
// Thread-safe.
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "CHHapticErrors.h"
#include "NSError.h"

enum class HapticOperation {
    EngineCreation,  // initAndReturnError, engineWithOutput
    EngineStart,     // startAndReturnError
    EngineStop,      // stopWithCompletionHandler (the completion gets the error)
    PlayerCreation,  // createPlayerWithPattern, createAdvancedPlayerWithPattern
    PlayerStart,     // startAtTime
    PlayerCancel,    // cancelAndReturnError
    PlayerPause,     // pauseAtTime
    PlayerResume,    // resumeAtTime
};

class HapticFaults {
public:
    static NSError defaultError(HapticOperation operation);

    void arm(HapticOperation operation, NSError error, int count = 1);
    void arm(HapticOperation operation, int count = 1) { arm(operation, defaultError(operation), count); }
    void clear();

    // Used by the layer: the error when this call of `operation` must fail.
    std::optional<NSError> take(HapticOperation operation);

private:
    std::mutex m_mutex;
    std::map<HapticOperation, std::deque<NSError>> m_armed;
};
