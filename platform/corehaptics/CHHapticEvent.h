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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CHHapticEventParameter.h"

inline constexpr const char* kCHHapticEventTypeHapticTransient = "HapticTransient";
inline constexpr const char* kCHHapticEventTypeHapticContinuous = "HapticContinuous";
inline constexpr const char* kCHHapticEventTypeAudioContinuous = "AudioContinuous";
inline constexpr const char* kCHHapticEventParameterIDHapticIntensity = "HapticIntensity";
inline constexpr const char* kCHHapticEventParameterIDHapticSharpness = "HapticSharpness";

class CHHapticEvent {
public:
    // initWithEventType:parameters:relativeTime:duration:
    CHHapticEvent(std::string_view eventType, std::vector<CHHapticEventParameter> parameters, double relativeTime,
                  double duration)
        : m_knownType(knownType(eventType)), m_type(m_knownType ? std::string_view() : eventType),
          m_parameters(std::move(parameters)), m_relativeTime(relativeTime), m_duration(duration)
    {
    }

    const std::string& type() const { return m_knownType ? *m_knownType : m_type; }
    const std::vector<CHHapticEventParameter>& eventParameters() const { return m_parameters; }
    double relativeTime() const { return m_relativeTime; }
    double duration() const { return m_duration; }

private:
    // The known types share one string each, so a pattern of thousands of
    // events copies no type name ("HapticContinuous" is past the
    // small-string buffer).
    static const std::string* knownType(std::string_view type)
    {
        static const std::string known[] = {kCHHapticEventTypeHapticTransient, kCHHapticEventTypeHapticContinuous,
                                            kCHHapticEventTypeAudioContinuous};
        for (const auto& name : known)
            if (name.size() == type.size() && name.back() == type.back() && name == type) // names share their starts
                return &name;
        return nullptr;
    }

    const std::string* m_knownType; // null: the type is in m_type
    std::string m_type;
    std::vector<CHHapticEventParameter> m_parameters;
    double m_relativeTime;
    double m_duration;
};
