#pragma once
// A haptic pattern: a validated, immutable list of events.
//
// The pattern request (`initWithEvents`) refuses, the way a device's haptics
// service does, and says why in the error:
// - an event type or parameter identifier the engine does not know,
// - a parameter value outside its identifier's range (or not finite),
// - a relative time outside 0...kMaximumRelativeTime, a negative or
//   non-finite duration, a continuous event longer than
//   kMaximumContinuousDuration,
// - any dynamic parameter (this engine offers none).
// An empty event list gives an empty pattern of duration 0.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CHHapticDynamicParameter.h"
#include "CHHapticEvent.h"
#include "NSError.h"
#include "NSObject.h"

inline constexpr double kMaximumRelativeTime = 3600;      // seconds
inline constexpr double kMaximumContinuousDuration = 30;  // seconds
inline constexpr double kTransientDuration = 0.025;       // seconds a tap is felt for

class CHHapticPattern : public NSObject {
public:
    // initWithEvents:parameters:error: — a pattern, or null plus an error.
    static std::shared_ptr<CHHapticPattern> initWithEvents(std::vector<CHHapticEvent> events,
                                                          const std::vector<CHHapticDynamicParameter>& parameters,
                                                          NSError* error);

    // The pattern's length in seconds: the latest end of any of its events
    // (a tap ends kTransientDuration after its start).
    double duration() const { return m_duration; }
    const std::vector<CHHapticEvent>& events() const { return m_events; }

    // Why the pattern request would refuse `event`, or nothing; `which`
    // names the event in the message ("event 3").
    static std::optional<NSError> refusalOf(const CHHapticEvent& event, const std::string& which);
    // Every reason it has, in the order it checks them: the first is
    // refusalOf's. A duration past kMaximumRelativeTime, or of an unknown
    // type, is not also called too long for a continuous event.
    static std::vector<NSError> refusalsOf(const CHHapticEvent& event, const std::string& which);

    // The time an event of this pattern is felt or heard for.
    static double playedDuration(const CHHapticEvent& event);

private:
    CHHapticPattern(std::vector<CHHapticEvent> events, double duration)
        : m_events(std::move(events)), m_duration(duration) {}
    std::vector<CHHapticEvent> m_events;
    double m_duration;
};
