#include "HapticPatternObject.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using host::Value;

// The member's value, or null when `dictionary` lacks the key.
const Value* member(const Value& dictionary, const char* key)
{
    auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &*it;
}

// dictionary[key]["rawValue"] when both levels have the right type.
const std::string* rawValueOf(const Value& dictionary, const char* key)
{
    const Value* holder = member(dictionary, key);
    if (!holder || !holder->is_object())
        return nullptr;
    const Value* raw = member(*holder, "rawValue");
    if (!raw || !raw->is_string())
        return nullptr;
    return raw->get_ptr<const Value::string_t*>();
}

// A list every element of which is a dictionary (an empty list is one).
std::optional<std::span<const Value>> listOfDictionaries(const Value* value)
{
    if (!value || !value->is_array())
        return std::nullopt;
    const auto& list = value->get_ref<const Value::array_t&>();
    for (const Value& element : list)
        if (!element.is_object())
            return std::nullopt;
    return std::span<const Value>(list.data(), list.size());
}

std::optional<double> numberOf(const Value* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace

float HapticPatternObject::narrow(double value)
{
    // Past FLT_MAX the conversion is undefined in C++; round as IEEE does:
    // up to half a step above FLT_MAX still rounds down to it.
    constexpr double kOverflow = double(FLT_MAX) + 0x1p103;
    if (std::isnan(value))
        return std::nanf("");
    if (value >= kOverflow)
        return INFINITY;
    if (value <= -kOverflow)
        return -INFINITY;
    if (value > FLT_MAX)
        return FLT_MAX;
    if (value < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(value);
}

std::optional<std::span<const Value>> HapticPatternObject::eventDictionaries() const
{
    if (!m_json.is_object())
        return std::nullopt;
    return listOfDictionaries(member(m_json, "hapticEvents"));
}

std::shared_ptr<CHHapticPattern> HapticPatternObject::makePattern() const
{
    // 1. Without an event list there is no pattern.
    auto dictionaries = eventDictionaries();
    if (!dictionaries)
        return nullptr;
    // 2. Keep the events that convert, in list order.
    std::vector<CHHapticEvent> events;
    events.reserve(dictionaries->size());
    for (const Value& dictionary : *dictionaries)
        if (auto event = makeEvent(dictionary))
            events.push_back(std::move(*event));
    // 3. The service decides; its reason is not ours to report.
    NSError ignored;
    return CHHapticPattern::initWithEvents(std::move(events), {}, &ignored);
}

std::optional<CHHapticEvent> HapticPatternObject::makeEvent(const Value& eventDictionary)
{
    if (!eventDictionary.is_object())
        return std::nullopt;
    // 1. The event type.
    const std::string* type = rawValueOf(eventDictionary, "eventType");
    if (!type)
        return std::nullopt;
    // 2. The parameter list must hold dictionaries only.
    auto parameterDictionaries = listOfDictionaries(member(eventDictionary, "parameters"));
    if (!parameterDictionaries)
        return std::nullopt;
    // 3. Keep the parameters that convert, in list order.
    std::vector<CHHapticEventParameter> parameters;
    parameters.reserve(parameterDictionaries->size());
    for (const Value& dictionary : *parameterDictionaries)
        if (auto parameter = makeParameter(dictionary))
            parameters.push_back(std::move(*parameter));
    // 4., 5. Both times are required, for every event type.
    auto relativeTime = numberOf(member(eventDictionary, "relativeTime"));
    if (!relativeTime)
        return std::nullopt;
    auto duration = numberOf(member(eventDictionary, "duration"));
    if (!duration)
        return std::nullopt;
    // 6.
    return CHHapticEvent(*type, std::move(parameters), *relativeTime, *duration);
}

std::optional<CHHapticEventParameter> HapticPatternObject::makeParameter(const Value& parameterDictionary)
{
    if (!parameterDictionary.is_object())
        return std::nullopt;
    // 1.
    const std::string* id = rawValueOf(parameterDictionary, "parameterID");
    if (!id)
        return std::nullopt;
    // 2. A missing or non-number value is 0, never a reason to drop the parameter.
    float value = narrow(numberOf(member(parameterDictionary, "value")).value_or(0.0));
    // 3.
    return CHHapticEventParameter(*id, value);
}
