#include "PatternFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <variant>

#include "JsonText.h"

namespace {

using host::Value;

using host::member;

struct Malformed {
    std::string message;
};

std::string describe(const Value& value)
{
    if (value.is_null())
        return "null";
    if (value.is_bool())
        return "a boolean";
    if (value.is_number())
        return "a number";
    if (value.is_string())
        return "a text";
    if (value.is_array())
        return "a list";
    return "a dictionary";
}

double numberAt(const Value& object, const char* key, const std::string& where, std::optional<double> fallback = {})
{
    const Value* v = member(object, key);
    if (!v) {
        if (fallback)
            return *fallback;
        throw Malformed{where + "." + key + ": missing; a number is needed"};
    }
    if (!v->is_number())
        throw Malformed{where + "." + key + ": " + describe(*v) + " where a number is needed"};
    return v->to_number<double>();
}

std::string textAt(const Value& object, const char* key, const std::string& where)
{
    const Value* v = member(object, key);
    if (!v)
        throw Malformed{where + "." + key + ": missing; a text is needed"};
    if (!v->is_string())
        throw Malformed{where + "." + key + ": " + describe(*v) + " where a text is needed"};
    return std::string(v->get_string());
}

Value eventDictionary(const std::string& type, double time, double duration, Value parameters)
{
    return host::Object{{"eventType", host::Object{{"rawValue", type}}},
                 {"parameters", std::move(parameters)},
                 {"relativeTime", time},
                 {"duration", duration}};
}

// The shortest decimal that reads back as the same single-precision value,
// so 0.8f is written 0.8, not 0.800000011920929.
double shortest(float value)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

Value parameterDictionary(const std::string& id, double value)
{
    return host::Object{{"parameterID", host::Object{{"rawValue", id}}}, {"value", value}};
}

std::optional<double> finiteNumber(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    if (!v || !v->is_number())
        return std::nullopt;
    double d = v->to_number<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

std::optional<std::string> textOf(const Value& object, const char* key)
{
    const Value* v = member(object, key);
    return v && v->is_string() ? std::optional(std::string(v->get_string())) : std::nullopt;
}

// A curve or dynamic parameter as the picture draws it, or nothing when
// something it needs is missing or not a number.
std::optional<AhapControl> controlOf(const Value& entry, bool curve)
{
    if (!entry.is_object())
        return std::nullopt;
    auto id = textOf(entry, "ParameterID");
    auto time = finiteNumber(entry, "Time");
    if (!id || !time)
        return std::nullopt;
    AhapControl control{*id, *time, {}, curve};
    if (!curve) {
        auto value = finiteNumber(entry, "ParameterValue");
        if (!value)
            return std::nullopt;
        control.points.emplace_back(0, float(*value));
        return control;
    }
    const Value* points = member(entry, "ParameterCurveControlPoints");
    if (!points || !points->is_array() || points->get_array().empty())
        return std::nullopt;
    for (const auto& point : points->get_array()) {
        if (!point.is_object())
            return std::nullopt;
        auto at = finiteNumber(point, "Time");
        auto value = finiteNumber(point, "ParameterValue");
        if (!at || !value)
            return std::nullopt;
        control.points.emplace_back(*at, float(*value));
    }
    std::stable_sort(control.points.begin(), control.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return control;
}

PatternFile fromAhap(const Value& root)
{
    PatternFile file;
    file.ahap = true;
    const Value* pattern = member(root, "Pattern");
    if (!pattern->is_array())
        throw Malformed{"Pattern: " + describe(*pattern) + " where a list is needed"};
    host::Array events;
    const auto& entries = pattern->get_array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string where = "Pattern[" + std::to_string(i) + "]";
        const Value& entry = entries[i];
        if (!entry.is_object())
            throw Malformed{where + ": " + describe(entry) + " where a dictionary is needed"};
        if (const Value* event = member(entry, "Event")) {
            const std::string at = where + ".Event";
            if (!event->is_object())
                throw Malformed{at + ": " + describe(*event) + " where a dictionary is needed"};
            double time = numberAt(*event, "Time", at);
            const std::string type = textAt(*event, "EventType", at);
            double duration = numberAt(*event, "EventDuration", at, 0.0);
            if (const Value* path = member(*event, "EventWaveformPath")) {
                file.notCarried.push_back(at + ": the audio file " + (path->is_string() ? "\"" + std::string(path->get_string()) + "\"" : describe(*path)) +
                                          " is not carried; the " + type + " event is left out");
                AhapAudioFile audio{type, path->is_string() ? std::string(path->get_string()) : describe(*path), time,
                                    duration};
                if (const Value* list = member(*event, "EventParameters"); list && list->is_array())
                    for (const auto& p : list->get_array())
                        if (p.is_object() && textOf(p, "ParameterID") == "AudioVolume")
                            if (auto volume = finiteNumber(p, "ParameterValue"))
                                audio.volume = float(*volume);
                file.audioFiles.push_back(std::move(audio));
                continue;
            }
            host::Array parameters;
            if (const Value* list = member(*event, "EventParameters")) {
                if (!list->is_array())
                    throw Malformed{at + ".EventParameters: " + describe(*list) + " where a list is needed"};
                const auto& items = list->get_array();
                for (std::size_t p = 0; p < items.size(); ++p) {
                    const std::string pat = at + ".EventParameters[" + std::to_string(p) + "]";
                    if (!items[p].is_object())
                        throw Malformed{pat + ": " + describe(items[p]) + " where a dictionary is needed"};
                    parameters.push_back(
                        parameterDictionary(textAt(items[p], "ParameterID", pat), numberAt(items[p], "ParameterValue", pat)));
                }
            }
            events.push_back(eventDictionary(type, time, duration, std::move(parameters)));
        } else if (const Value* parameter = member(entry, "Parameter")) {
            const Value* id = member(*parameter, "ParameterID");
            file.notCarried.push_back(where + ": the dynamic parameter " +
                                      (id && id->is_string() ? std::string(id->get_string()) + " " : std::string()) +
                                      "is not carried (a pattern dictionary has none)");
            if (auto control = controlOf(*parameter, false))
                file.controls.push_back(std::move(*control));
            else
                file.notCarried.back() += "; not drawn: its time or values are not numbers";
        } else if (const Value* curve = member(entry, "ParameterCurve")) {
            const Value* id = member(*curve, "ParameterID");
            file.notCarried.push_back(where + ": the parameter curve " +
                                      (id && id->is_string() ? std::string(id->get_string()) + " " : std::string()) +
                                      "is not carried (a pattern dictionary has none)");
            if (auto control = controlOf(*curve, true))
                file.controls.push_back(std::move(*control));
            else
                file.notCarried.back() += "; not drawn: its time or values are not numbers";
        } else {
            const auto& fields = entry.get_object();
            std::string kind = fields.empty() ? "an empty entry" : "the entry \"" + std::string(fields.begin()->key()) + "\"";
            file.notCarried.push_back(where + ": " + kind + " is not carried (not an event)");
        }
    }
    file.dictionary = host::Object{{"hapticEvents", std::move(events)}};
    return file;
}

} // namespace

std::variant<PatternFile, PatternFileError> readPatternText(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (auto* error = std::get_if<JsonTextError>(&parsed))
        return PatternFileError{"line " + std::to_string(error->line) + ", column " + std::to_string(error->column) +
                                ": " + error->message};
    Value& root = std::get<Value>(parsed);
    if (!member(root, "Pattern")) {
        PatternFile file;
        file.dictionary = std::move(root);
        return file;
    }
    try {
        return fromAhap(root);
    } catch (const Malformed& malformed) {
        return PatternFileError{malformed.message};
    }
}

Value patternDictionaryOf(const std::vector<CHHapticEvent>& events)
{
    host::Array list;
    for (const auto& e : events) {
        host::Array parameters;
        for (const auto& p : e.eventParameters())
            parameters.push_back(parameterDictionary(p.parameterID(), shortest(p.value())));
        list.push_back(eventDictionary(e.type(), e.relativeTime(), e.duration(), std::move(parameters)));
    }
    return host::Object{{"hapticEvents", std::move(list)}};
}

std::string writeAhap(const std::vector<CHHapticEvent>& events)
{
    host::Array pattern;
    for (const auto& e : events) {
        host::Array parameters;
        for (const auto& p : e.eventParameters())
            parameters.push_back(host::Object{{"ParameterID", p.parameterID()}, {"ParameterValue", shortest(p.value())}});
        host::Object event{{"Time", e.relativeTime()}, {"EventType", e.type()}};
        // A tap's length is the service's own; only continuous events carry one.
        if (e.type() != kCHHapticEventTypeHapticTransient || e.duration() != 0)
            event["EventDuration"] = e.duration();
        event["EventParameters"] = std::move(parameters);
        pattern.push_back(host::Object{{"Event", std::move(event)}});
    }
    return formatJsonText(host::Object{{"Version", 1.0}, {"Pattern", std::move(pattern)}});
}
