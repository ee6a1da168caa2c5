#include "HapticPatternObject.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

using host::Value;

using host::member; // the member's value, or null when the dictionary lacks the key

// dictionary[key]["rawValue"] when both levels have the right type.
const boost::json::string* rawValueOf(const Value& dictionary, const char* key)
{
    const Value* holder = member(dictionary, key);
    if (!holder || !holder->is_object())
        return nullptr;
    const Value* raw = member(*holder, "rawValue");
    return raw ? raw->if_string() : nullptr;
}

// A list every element of which is a dictionary (an empty list is one).
// `why` hears the reason when it is not, if a report is listening.
std::optional<std::span<const Value>> listOfDictionaries(const Value* value, const char* key, std::string* why)
{
    if (!value || !value->is_array()) {
        if (why)
            *why = std::string("no list under \"") + key + "\"";
        return std::nullopt;
    }
    const auto& list = value->get_array();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (!list[i].is_object()) {
            if (why)
                *why = std::string("element ") + std::to_string(i) + " of \"" + key + "\" is not a dictionary";
            return std::nullopt;
        }
    return std::span<const Value>(list.data(), list.size());
}

// Only when someone listens: the app's path builds no text.
void tell(HapticPatternReport* report, std::optional<std::size_t> event, std::optional<std::size_t> parameter,
          std::string_view reason)
{
    if (report)
        report->skipped(event, parameter, reason);
}

std::optional<double> numberOf(const Value* value)
{
    if (!value || !value->is_number())
        return std::nullopt;
    return value->to_number<double>();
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

std::optional<std::span<const Value>> HapticPatternObject::eventDictionaries(HapticPatternReport* report) const
{
    if (!m_json.is_object()) {
        tell(report, std::nullopt, std::nullopt, "the pattern is not a dictionary");
        return std::nullopt;
    }
    std::string why;
    auto list = listOfDictionaries(member(m_json, "hapticEvents"), "hapticEvents", report ? &why : nullptr);
    if (!list)
        tell(report, std::nullopt, std::nullopt, why);
    return list;
}

std::shared_ptr<CHHapticPattern> HapticPatternObject::makePattern(HapticPatternReport* report) const
{
    // 1. Without an event list there is no pattern.
    auto dictionaries = eventDictionaries(report);
    if (!dictionaries)
        return nullptr;
    // 2. Keep the events that convert, in list order.
    std::vector<CHHapticEvent> events;
    events.reserve(dictionaries->size());
    for (std::size_t i = 0; i < dictionaries->size(); ++i)
        if (auto event = makeEvent((*dictionaries)[i], report, i))
            events.push_back(std::move(*event));
    // 3. The service decides; its reason is not ours to report.
    NSError ignored;
    return CHHapticPattern::initWithEvents(std::move(events), {}, &ignored);
}

std::optional<CHHapticEvent> HapticPatternObject::makeEvent(const Value& eventDictionary, HapticPatternReport* report,
                                                            std::size_t index)
{
    if (!eventDictionary.is_object()) {
        tell(report, index, std::nullopt, "not a dictionary");
        return std::nullopt;
    }
    // 1. The event type.
    const boost::json::string* type = rawValueOf(eventDictionary, "eventType");
    if (!type) {
        tell(report, index, std::nullopt, "no string under \"eventType\".\"rawValue\"");
        return std::nullopt;
    }
    // 2. The parameter list must hold dictionaries only.
    std::string why;
    auto parameterDictionaries =
        listOfDictionaries(member(eventDictionary, "parameters"), "parameters", report ? &why : nullptr);
    if (!parameterDictionaries) {
        tell(report, index, std::nullopt, why);
        return std::nullopt;
    }
    // 3. Keep the parameters that convert, in list order.
    std::vector<CHHapticEventParameter> parameters;
    parameters.reserve(parameterDictionaries->size());
    for (std::size_t i = 0; i < parameterDictionaries->size(); ++i)
        if (auto parameter = makeParameter((*parameterDictionaries)[i], report, index, i))
            parameters.push_back(std::move(*parameter));
    // 4., 5. Both times are required, for every event type.
    auto relativeTime = numberOf(member(eventDictionary, "relativeTime"));
    if (!relativeTime) {
        tell(report, index, std::nullopt, "no number under \"relativeTime\"");
        return std::nullopt;
    }
    auto duration = numberOf(member(eventDictionary, "duration"));
    if (!duration) {
        tell(report, index, std::nullopt, "no number under \"duration\"");
        return std::nullopt;
    }
    // 6.
    return CHHapticEvent(std::string(*type), std::move(parameters), *relativeTime, *duration);
}

std::optional<CHHapticEventParameter> HapticPatternObject::makeParameter(const Value& parameterDictionary,
                                                                         HapticPatternReport* report, std::size_t event,
                                                                         std::size_t index)
{
    if (!parameterDictionary.is_object()) {
        tell(report, event, index, "not a dictionary");
        return std::nullopt;
    }
    // 1.
    const boost::json::string* id = rawValueOf(parameterDictionary, "parameterID");
    if (!id) {
        tell(report, event, index, "no string under \"parameterID\".\"rawValue\"");
        return std::nullopt;
    }
    // 2. A missing or non-number value is 0, never a reason to drop the parameter.
    auto number = numberOf(member(parameterDictionary, "value"));
    if (!number)
        tell(report, event, index, "no number under \"value\"; 0 is used");
    float value = narrow(number.value_or(0.0));
    // 3.
    return CHHapticEventParameter(std::string(*id), value);
}
