#pragma once
// One parameter of a haptic event: an identifier string, passed unchanged,
// and a single-precision value. Creation always succeeds; the engine checks
// identifier and range when a pattern is requested (CHHapticPattern).
//
// Identifiers the engine knows, with the range of their value:
//   "HapticIntensity" 0...1, "HapticSharpness" 0...1,
//   "AttackTime" -1...1, "DecayTime" -1...1, "ReleaseTime" 0...1, "Sustained" 0...1,
//   "AudioVolume" 0...1, "AudioPitch" -1...1, "AudioPan" -1...1, "AudioBrightness" 0...1.
#include <string>
#include <string_view>
#include <utility>

#include "HapticNames.h"

class CHHapticEventParameter {
public:
    // initWithParameterID:value:
    CHHapticEventParameter(std::string_view parameterID, float value) : m_id(parameterID, kKnownIDs), m_value(value) {}

    const std::string& parameterID() const { return m_id.str(); }
    float value() const { return m_value; }

private:
    static inline const std::string kKnownIDs[] = {"HapticIntensity", "HapticSharpness", "AttackTime",
                                                   "DecayTime",       "ReleaseTime",     "Sustained",
                                                   "AudioVolume",     "AudioPitch",      "AudioPan",
                                                   "AudioBrightness"};

    HapticName m_id;
    float m_value;
};
