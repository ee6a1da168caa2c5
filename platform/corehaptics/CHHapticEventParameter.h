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

class CHHapticEventParameter {
public:
    // initWithParameterID:value:
    CHHapticEventParameter(std::string_view parameterID, float value)
        : m_knownID(knownID(parameterID)), m_parameterID(m_knownID ? std::string_view() : parameterID), m_value(value)
    {
    }

    const std::string& parameterID() const { return m_knownID ? *m_knownID : m_parameterID; }
    float value() const { return m_value; }

private:
    // The known identifiers share one string each: a pattern of thousands of
    // parameters copies no identifier.
    static const std::string* knownID(std::string_view id)
    {
        static const std::string known[] = {"HapticIntensity", "HapticSharpness", "AttackTime", "DecayTime",
                                            "ReleaseTime",     "Sustained",       "AudioVolume", "AudioPitch",
                                            "AudioPan",        "AudioBrightness"};
        for (const auto& name : known)
            if (name.size() == id.size() && name.back() == id.back() && name == id) // names share their starts
                return &name;
        return nullptr;
    }

    const std::string* m_knownID; // null: the identifier is in m_parameterID
    std::string m_parameterID;
    float m_value;
};
