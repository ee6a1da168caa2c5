// Pattern conversion under arbitrary dictionaries: makePattern must never
// crash, never change its input, and keep exactly the events the format
// accepts, in list order, whenever the service takes the pattern. The same
// JSON text read as a host::Value and as a parsed document must give the
// same pattern and the same report; the input's bytes are also tried as
// text as they stand (duplicate keys, odd numbers).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzedJson.h"
#include "HapticPatternObject.h"
#include "HapticReportLines.h"

namespace {

bool isNumber(const host::Value& v) { return v.is_number(); }

bool hasRawValue(const host::Value& dictionary, const char* key)
{
    const host::Value* field = host::member(dictionary, key);
    const host::Value* raw = field ? host::member(*field, "rawValue") : nullptr;
    return raw && raw->is_string();
}

bool isListOfDictionaries(const host::Value& dictionary, const char* key)
{
    const host::Value* field = host::member(dictionary, key);
    if (!field || !field->is_array())
        return false;
    for (auto& element : field->get_array())
        if (!element.is_object())
            return false;
    return true;
}

// The format's rules, written out plainly: the event dictionaries that become events.
std::vector<const host::Value*> acceptedEvents(const host::Value& pattern)
{
    std::vector<const host::Value*> out;
    for (auto& event : pattern.at("hapticEvents").get_array()) {
        if (!hasRawValue(event, "eventType") || !isListOfDictionaries(event, "parameters"))
            continue;
        const host::Value* time = host::member(event, "relativeTime");
        const host::Value* duration = host::member(event, "duration");
        if (!time || !isNumber(*time) || !duration || !isNumber(*duration))
            continue;
        out.push_back(&event);
    }
    return out;
}

constexpr fuzzing::Check check{"pattern fuzzer"};


bool sameNumber(double a, double b) { return a == b || (a != a && b != b); }

// `text` read by both parsers, when both take it, converts alike.
void checkFormsAgree(std::string_view text)
{
    boost::json::error_code error;
    host::Value value = boost::json::parse(text, error);
    auto document = host::JSONDocument::parse(text);
    if (error || !document)
        return; // the parsers' limits differ (depth, number range); only text both read is compared
    HapticReportLines valueReport, documentReport;
    auto a = HapticPatternObject(std::move(value)).makePattern(&valueReport);
    auto b = HapticPatternObject(std::move(*document)).makePattern(&documentReport);
    check(valueReport.lines == documentReport.lines, "the two forms report differently", std::string(text));
    check((a == nullptr) == (b == nullptr), "one form gave a pattern, the other none", std::string(text));
    if (!a)
        return;
    check(a->events().size() == b->events().size(), "the two forms kept different events", std::string(text));
    for (std::size_t i = 0; i < a->events().size(); ++i) {
        const auto& x = a->events()[i];
        const auto& y = b->events()[i];
        check(x.type() == y.type() && sameNumber(x.relativeTime(), y.relativeTime()) &&
                  sameNumber(x.duration(), y.duration()) && x.eventParameters().size() == y.eventParameters().size(),
              "an event differs between the two forms", std::string(text));
        for (std::size_t j = 0; j < x.eventParameters().size(); ++j)
            check(x.eventParameters()[j].parameterID() == y.eventParameters()[j].parameterID() &&
                      sameNumber(x.eventParameters()[j].value(), y.eventParameters()[j].value()),
                  "a parameter differs between the two forms", std::string(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkFormsAgree(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider provider(data, size);
    fuzzing::FuzzedJson decoder(provider);
    // Mostly a dictionary at the top, as a script's pattern argument is.
    host::Value json = provider.ConsumeBool() ? host::Value(host::Object{{"hapticEvents", decoder.value(1)}}) : decoder.value();
    const host::Value before = json;

    checkFormsAgree(host::toJSONText(json));

    HapticPatternObject object(json);
    auto pattern = object.makePattern();
    check(object.json() == before, "makePattern changed its input");

    bool listOk = json.is_object() && isListOfDictionaries(json, "hapticEvents");
    check(object.eventDictionaries().has_value() == listOk, "eventDictionaries disagrees with the format");
    if (!pattern)
        return 0;
    check(listOk, "a pattern without a list of event dictionaries");

    auto expected = acceptedEvents(json);
    const auto& events = pattern->events();
    check(events.size() == expected.size(), "kept a different number of events than the format accepts");
    for (std::size_t i = 0; i < events.size(); ++i) {
        const host::Value& source = *expected[i];
        check(events[i].type() == std::string(source.at("eventType").at("rawValue").as_string()), "event type or order changed");
        check(events[i].relativeTime() == source.at("relativeTime").to_number<double>(), "relative time changed");
        check(events[i].duration() == source.at("duration").to_number<double>(), "duration changed");
        std::size_t parameters = 0;
        for (auto& p : source.at("parameters").get_array())
            if (hasRawValue(p, "parameterID"))
                ++parameters;
        check(events[i].eventParameters().size() == parameters, "kept a different number of parameters");
    }
    return 0;
}
