#pragma once
// One parameter of a haptic event: an identifier string, passed unchanged,
// and a single-precision value. Creation always succeeds; the engine checks
// identifier and range when a pattern is requested (CHHapticPattern).
//
// Identifiers the engine knows, with the range of their value:
//   "HapticIntensity" 0...1, "HapticSharpness" 0...1,
//   "AttackTime" -1...1, "DecayTime" -1...1, "ReleaseTime" 0...1, "Sustained" 0...1,
//   "AudioVolume" 0...1, "AudioPitch" -1...1, "AudioPan" -1...1, "AudioBrightness" 0...1.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "HapticNames.h"

class CHHapticEventParameter {
public:
    // initWithParameterID:value:
    CHHapticEventParameter(std::string_view parameterID, float value) : m_id(knownID(parameterID)), m_value(value)
    {
        if (!m_id) {
            m_ownedID = std::make_shared<const std::string>(parameterID);
            m_id = m_ownedID.get();
        }
    }

    const std::string& parameterID() const { return *m_id; }
    float value() const { return m_value; }

private:
    // The known identifiers share one string each, so a pattern of thousands
    // of parameters copies and allocates no identifier; another is held once
    // and shared by copies.
    static const std::string* knownID(std::string_view id)
    {
        static const std::string known[] = {"HapticIntensity", "HapticSharpness", "AttackTime", "DecayTime",
                                            "ReleaseTime",     "Sustained",       "AudioVolume", "AudioPitch",
                                            "AudioPan",        "AudioBrightness"};
        for (const auto& name : known)
            if (sameHapticName(name, id))
                return &name;
        return nullptr;
    }

    const std::string* m_id; // a known identifier, or *m_ownedID
    std::shared_ptr<const std::string> m_ownedID;
    float m_value;
};
