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
#include <utility>

class CHHapticEventParameter {
public:
    // initWithParameterID:value:
    CHHapticEventParameter(std::string parameterID, float value) : m_parameterID(std::move(parameterID)), m_value(value) {}

    const std::string& parameterID() const { return m_parameterID; }
    float value() const { return m_value; }

private:
    std::string m_parameterID;
    float m_value;
};
