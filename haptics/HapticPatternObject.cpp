#include "HapticPatternObject.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "HapticNames.h"

namespace {

using host::Value;

// How the rules below read each form of the dictionary. A Node is a handle to
// one value; a List holds a list's elements, each turned into a Node by
// `node`. Numbers of every kind are read as doubles.
struct ValueForm {
    using Node = const Value*;
    using List = std::span<const Value>;

    static bool isObject(Node value) { return value->is_object(); }
    template<typename Visit>
    static void forEachMember(Node object, Visit&& visit)
    {
        for (const auto& member : object->get_object())
            visit(std::string_view(member.key()), &member.value());
    }
    static std::optional<List> list(Node value)
    {
        const boost::json::array* array = value->if_array();
        return array ? std::optional<List>(List(array->data(), array->size())) : std::nullopt;
    }
    static Node node(const Value& element) { return &element; }
    static std::optional<std::string_view> string(Node value)
    {
        const boost::json::string* text = value->if_string();
        return text ? std::optional<std::string_view>(*text) : std::nullopt;
    }
    static std::optional<double> number(Node value)
    {
        return value->is_number() ? std::optional<double>(value->to_number<double>()) : std::nullopt;
    }
};

struct DocumentForm {
    using Node = host::JSONElement;
    using List = host::JSONRange<false>;

    static bool isObject(Node value) { return value.isObject(); }
    template<typename Visit>
    static void forEachMember(Node object, Visit&& visit)
    {
        for (const auto& member : object.members())
            visit(member.key, member.value);
    }
    static std::optional<List> list(Node value)
    {
        return value.isArray() ? std::optional<List>(value.items()) : std::nullopt;
    }
    static Node node(Node element) { return element; }
    static std::optional<std::string_view> string(Node value) { return value.string(); }
    static std::optional<double> number(Node value) { return value.number(); }
};

// Only when someone listens: the app's path builds no text.
void tell(HapticPatternReport* report, std::optional<std::size_t> event, std::optional<std::size_t> parameter,
          std::string_view reason)
{
    if (report)
        report->skipped(event, parameter, reason);
}

// The pattern rules, once for both forms.
template<typename Form>
struct Rules {
    using Node = typename Form::Node;
    using Member = std::optional<Node>; // nothing: the dictionary lacks the key

    struct Dictionaries {
        typename Form::List list;
        std::size_t size;
    };

    // The members under `keys` of `dictionary`, in one pass. A key written
    // twice means its last value, as host::Value's parser keeps it.
    template<std::size_t N>
    static std::array<Member, N> members(Node dictionary, const std::string_view (&keys)[N])
    {
        std::array<Member, N> found;
        Form::forEachMember(dictionary, [&](std::string_view key, Node value) {
            for (std::size_t i = 0; i < N; ++i)
                if (sameHapticName(key, keys[i])) {
                    found[i] = value;
                    break;
                }
        });
        return found;
    }

    // holder["rawValue"] when both levels have the right type.
    static std::optional<std::string_view> rawValueOf(const Member& holder)
    {
        if (!holder || !Form::isObject(*holder))
            return std::nullopt;
        static constexpr std::string_view kKeys[] = {"rawValue"};
        auto [raw] = members(*holder, kKeys);
        return raw ? Form::string(*raw) : std::nullopt;
    }

    static std::optional<double> numberOf(const Member& value) { return value ? Form::number(*value) : std::nullopt; }

    // A list every element of which is a dictionary (an empty list is one).
    // `why` hears the reason when it is not, if a report is listening.
    static std::optional<Dictionaries> listOfDictionaries(const Member& value, const char* key, std::string* why)
    {
        auto list = value ? Form::list(*value) : std::nullopt;
        if (!list) {
            if (why)
                *why = std::string("no list under \"") + key + "\"";
            return std::nullopt;
        }
        std::size_t i = 0;
        for (auto&& element : *list) {
            if (!Form::isObject(Form::node(element))) {
                if (why)
                    *why = std::string("element ") + std::to_string(i) + " of \"" + key + "\" is not a dictionary";
                return std::nullopt;
            }
            ++i;
        }
        return Dictionaries{*list, i};
    }

    static std::optional<Dictionaries> eventDictionaries(Node pattern, HapticPatternReport* report)
    {
        if (!Form::isObject(pattern)) {
            tell(report, std::nullopt, std::nullopt, "the pattern is not a dictionary");
            return std::nullopt;
        }
        static constexpr std::string_view kKeys[] = {"hapticEvents"};
        auto [hapticEvents] = members(pattern, kKeys);
        std::string why;
        auto list = listOfDictionaries(hapticEvents, "hapticEvents", report ? &why : nullptr);
        if (!list)
            tell(report, std::nullopt, std::nullopt, why);
        return list;
    }

    static std::shared_ptr<CHHapticPattern> makePattern(Node pattern, HapticPatternReport* report)
    {
        // Without an event list there is no pattern.
        auto dictionaries = eventDictionaries(pattern, report);
        if (!dictionaries)
            return nullptr;
        // Keep the events that convert, in list order.
        std::vector<CHHapticEvent> events;
        events.reserve(dictionaries->size);
        std::size_t i = 0;
        for (auto&& dictionary : dictionaries->list)
            makeEvent(Form::node(dictionary), report, i++, events);
        // The service decides; its reason is not ours to report.
        NSError ignored;
        return CHHapticPattern::initWithEvents(std::move(events), {}, &ignored);
    }

    // Appends the event to `events` (made in place: an event is not small),
    // or tells why not.
    static void makeEvent(Node dictionary, HapticPatternReport* report, std::size_t index,
                          std::vector<CHHapticEvent>& events)
    {
        if (!Form::isObject(dictionary)) {
            tell(report, index, std::nullopt, "not a dictionary");
            return;
        }
        static constexpr std::string_view kKeys[] = {"eventType", "parameters", "relativeTime", "duration"};
        auto [eventType, parameterList, relativeTimeValue, durationValue] = members(dictionary, kKeys);
        // The event type.
        auto type = rawValueOf(eventType);
        if (!type) {
            tell(report, index, std::nullopt, "no string under \"eventType\".\"rawValue\"");
            return;
        }
        // The parameter list must hold dictionaries only.
        std::string why;
        auto parameterDictionaries = listOfDictionaries(parameterList, "parameters", report ? &why : nullptr);
        if (!parameterDictionaries) {
            tell(report, index, std::nullopt, why);
            return;
        }
        // Keep the parameters that convert, in list order.
        CHHapticEventParameters parameters;
        parameters.reserve(parameterDictionaries->size);
        std::size_t i = 0;
        for (auto&& parameterDictionary : parameterDictionaries->list)
            makeParameter(Form::node(parameterDictionary), report, index, i++, parameters);
        // Both times are required, for every event type.
        auto relativeTime = numberOf(relativeTimeValue);
        if (!relativeTime) {
            tell(report, index, std::nullopt, "no number under \"relativeTime\"");
            return;
        }
        auto duration = numberOf(durationValue);
        if (!duration) {
            tell(report, index, std::nullopt, "no number under \"duration\"");
            return;
        }
        events.emplace_back(*type, std::move(parameters), *relativeTime, *duration);
    }

    // Appends the parameter to `parameters`, or tells why not.
    static void makeParameter(Node dictionary, HapticPatternReport* report, std::size_t event, std::size_t index,
                              CHHapticEventParameters& parameters)
    {
        if (!Form::isObject(dictionary)) {
            tell(report, event, index, "not a dictionary");
            return;
        }
        static constexpr std::string_view kKeys[] = {"parameterID", "value"};
        auto [parameterID, valueMember] = members(dictionary, kKeys);
        auto id = rawValueOf(parameterID);
        if (!id) {
            tell(report, event, index, "no string under \"parameterID\".\"rawValue\"");
            return;
        }
        // A missing or non-number value is 0, never a reason to drop the parameter.
        auto number = numberOf(valueMember);
        if (!number)
            tell(report, event, index, "no number under \"value\"; 0 is used");
        float value = HapticPatternObject::narrow(number.value_or(0.0));
        parameters.emplace_back(*id, value);
    }
};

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
    auto dictionaries = Rules<ValueForm>::eventDictionaries(&m_json, report);
    if (!dictionaries)
        return std::nullopt;
    return dictionaries->list;
}

std::shared_ptr<CHHapticPattern> HapticPatternObject::makePattern(HapticPatternReport* report) const
{
    if (m_document)
        return Rules<DocumentForm>::makePattern(m_document->root(), report);
    return Rules<ValueForm>::makePattern(&m_json, report);
}

std::optional<CHHapticEvent> HapticPatternObject::makeEvent(const Value& eventDictionary, HapticPatternReport* report,
                                                            std::size_t index)
{
    std::vector<CHHapticEvent> events;
    Rules<ValueForm>::makeEvent(&eventDictionary, report, index, events);
    return events.empty() ? std::nullopt : std::optional<CHHapticEvent>(std::move(events.front()));
}

std::optional<CHHapticEventParameter> HapticPatternObject::makeParameter(const Value& parameterDictionary,
                                                                         HapticPatternReport* report, std::size_t event,
                                                                         std::size_t index)
{
    CHHapticEventParameters parameters;
    Rules<ValueForm>::makeParameter(&parameterDictionary, report, event, index, parameters);
    return parameters.empty() ? std::nullopt : std::optional<CHHapticEventParameter>(std::move(parameters.front()));
}
