#pragma once
// A parameter that changes a playing pattern from a relative time on. The
// pattern request takes a list of them; this engine offers none and refuses
// a non-empty list with an Unsupported error.
#include <string>
#include <utility>

class CHHapticDynamicParameter {
public:
    // initWithParameterID:value:relativeTime:
    CHHapticDynamicParameter(std::string parameterID, float value, double relativeTime)
        : m_parameterID(std::move(parameterID)), m_value(value), m_relativeTime(relativeTime) {}

    const std::string& parameterID() const { return m_parameterID; }
    float value() const { return m_value; }
    double relativeTime() const { return m_relativeTime; }

private:
    std::string m_parameterID;
    float m_value;
    double m_relativeTime;
};
