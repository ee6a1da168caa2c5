#pragma once
// One event of a haptic pattern: a type string, passed unchanged, its
// parameters in order, a start in seconds from the pattern's start, and a
// length in seconds. Creation always succeeds; the engine checks the type,
// the times and the parameters when a pattern is requested (CHHapticPattern).
//
// Event types the engine knows: "HapticTransient" (a short tap; its duration
// is accepted but the tap lasts kTransientDuration), "HapticContinuous"
// (felt for its duration, at most kMaximumContinuousDuration) and
// "AudioContinuous" (heard, not felt; skipped by an engine that plays
// haptics only).
#include <boost/container/small_vector.hpp>

#include <string>
#include <string_view>
#include <utility>

#include "CHHapticEventParameter.h"
#include "HapticNames.h"

inline constexpr const char* kCHHapticEventTypeHapticTransient = "HapticTransient";
inline constexpr const char* kCHHapticEventTypeHapticContinuous = "HapticContinuous";
inline constexpr const char* kCHHapticEventTypeAudioContinuous = "AudioContinuous";
inline constexpr const char* kCHHapticEventParameterIDHapticIntensity = "HapticIntensity";
inline constexpr const char* kCHHapticEventParameterIDHapticSharpness = "HapticSharpness";

// An event's parameters: most events have one or two, held in place.
using CHHapticEventParameters = boost::container::small_vector<CHHapticEventParameter, 2>;

class CHHapticEvent {
public:
    // initWithEventType:parameters:relativeTime:duration:
    CHHapticEvent(std::string_view eventType, CHHapticEventParameters parameters, double relativeTime, double duration)
        : m_type(eventType, kKnownTypes), m_parameters(std::move(parameters)), m_relativeTime(relativeTime),
          m_duration(duration)
    {
    }

    const std::string& type() const { return m_type.str(); }
    const CHHapticEventParameters& eventParameters() const { return m_parameters; }
    double relativeTime() const { return m_relativeTime; }
    double duration() const { return m_duration; }

private:
    static inline const std::string kKnownTypes[] = {
        kCHHapticEventTypeHapticTransient, kCHHapticEventTypeHapticContinuous, kCHHapticEventTypeAudioContinuous};

    HapticName m_type;
    CHHapticEventParameters m_parameters;
    double m_relativeTime;
    double m_duration;
};
