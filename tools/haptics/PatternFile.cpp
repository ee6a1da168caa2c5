/*
 * Reads the text of a haptic pattern into a PatternFile, and writes events back out as AHAP text
 * or as a pattern dictionary. Both text readers parse first and meet in readParsed, which ends in
 * one of three ways: an error, a dictionary taken unchanged, or fromAhap. From there
 * readAhapTopLevel and readAhapEntry walk the file and readEvent handles the events, all adding to
 * the same PatternFile. Values bound for the dictionary go through numberAt and textAt, which
 * record a fault; values of the drawn controls go through finiteNumber and textOf, which stay
 * silent and leave the note to the caller.
 */
#include "PatternFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <variant>

#include "JsonText.h"

namespace {

using host::Value;

using host::member;

// Where an entry's structure is wrong, one line each with its path; an
// entry with any is left out.
using Problems = std::vector<std::string>;

// Names a value's type so that it fits into "... where a number is needed". The tests rule out the
// other types one by one, which leaves a dictionary for the last return.
std::string kindOf(const Value& value)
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

// Text from the file, quoted as JSON (so a line stays one line) and cut to
// its start when long, so a huge name cannot make a huge line.
std::string quoted(std::string_view text)
{
    // The limit counts bytes of the raw text, before escaping, so the quoted form can come out
    // longer than 64.
    constexpr std::size_t kMaxQuoted = 64;
    if (text.size() <= kMaxQuoted)
        return boost::json::serialize(boost::json::string_view(text.data(), text.size()));
    std::size_t cut = kMaxQuoted;
    // text[cut] is the first byte left out; while it is a continuation byte, the cut would split a
    // character. With a three-byte character at bytes 62 to 64, cut goes from 64 to 62 and the
    // whole character is dropped.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut; // not inside a UTF-8 sequence
    std::string start = boost::json::serialize(boost::json::string_view(text.data(), cut));
    // The ellipsis goes in before the closing quote, which is the last character serialize wrote.
    // The byte count after it is that of the whole text, not of the part shown.
    start.insert(start.size() - 1, "\u2026");
    return start + " (" + std::to_string(text.size()) + " bytes)";
}

// A name from the file as it is written when it is a plain one
// ("HapticIntensity"), quoted when not.
std::string named(std::string_view text)
{
    // Empty text does not count as plain, so it shows as a pair of quotes and not as a gap in the
    // line. The ranges are spelled out, which keeps the test independent of the locale.
    bool plain = !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
    return plain ? std::string(text) : quoted(text);
}

// Every empty result comes with one new line in `problems`; readEvent relies on this when it
// compares counts before it dereferences. The fallback covers a missing key and nothing else: a
// key that is there with the wrong type is a fault even when a fallback is given.
std::optional<double> numberAt(const Value& object, const char* key, const std::string& where, Problems& problems,
                               std::optional<double> fallback = {})
{
    const Value* v = member(object, key);
    if (!v) {
        if (!fallback)
            problems.push_back(where + "." + key + ": missing; a number is needed");
        return fallback;
    }
    if (!v->is_number()) {
        problems.push_back(where + "." + key + ": " + kindOf(*v) + " where a number is needed");
        return std::nullopt;
    }
    return v->to_number<double>();
}

// Follows numberAt's rule that an empty result has its line in `problems`, but without a fallback:
// a text is required wherever this is called.
std::optional<std::string> textAt(const Value& object, const char* key, const std::string& where, Problems& problems)
{
    const Value* v = member(object, key);
    if (!v) {
        problems.push_back(where + "." + key + ": missing; a text is needed");
        return std::nullopt;
    }
    if (!v->is_string()) {
        problems.push_back(where + "." + key + ": " + kindOf(*v) + " where a text is needed");
        return std::nullopt;
    }
    return std::string(v->get_string());
}

// Notes each field of `object` outside `known`: nothing is dropped unlisted.
void noteOtherFields(const host::Object& object, std::initializer_list<std::string_view> known, const std::string& where,
                     std::vector<std::string>& notCarried)
{
    for (const auto& field : object)
        if (std::find(known.begin(), known.end(), std::string_view(field.key())) == known.end())
            notCarried.push_back(where + ": the field " + quoted(field.key()) + " is not carried (unknown to AHAP)");
}

// The type sits one level down, under "rawValue", as the identifier does in parameterDictionary.
// The duration is written even when it is 0, so each event dictionary has the same four keys.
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
    // to_chars writes no terminator, so one byte is held back for the '\0' that strtod needs. The
    // shortest form of a float takes about 15 characters at most, well within the buffer, which is
    // why the error code is not looked at.
    char text[32];
    auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

// Takes a double so that a number from a file goes in as it was read; a float from an event has to
// pass through shortest() first.
Value parameterDictionary(const std::string& id, double value)
{
    return host::Object{{"parameterID", host::Object{{"rawValue", id}}}, {"value", value}};
}

// Unlike numberAt, this reports nothing and also turns away infinities and NaN, which could not be
// placed in a picture.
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
    // `points` starts empty and is filled below; each returned control has at least one point,
    // which PatternPicture::valueAt needs because it reads the first and last without checking.
    AhapControl control{*id, *time, {}, curve};
    if (!curve) {
        auto value = finiteNumber(entry, "ParameterValue");
        if (!value)
            return std::nullopt;
        // A dynamic parameter becomes a single point at offset 0, so the same lookup that holds a
        // curve's last value also holds this one from its time on.
        control.points.emplace_back(0, float(*value));
        return control;
    }
    const Value* points = member(entry, "ParameterCurveControlPoints");
    if (!points || !points->is_array() || points->get_array().empty())
        return std::nullopt;
    // One bad point rejects the whole curve; leaving out just that point would draw a straight
    // line the file does not describe.
    for (const auto& point : points->get_array()) {
        if (!point.is_object())
            return std::nullopt;
        auto at = finiteNumber(point, "Time");
        auto value = finiteNumber(point, "ParameterValue");
        if (!at || !value)
            return std::nullopt;
        control.points.emplace_back(*at, float(*value));
    }
    // The lookup is a binary search and needs the points in time order. The sort is stable, so two
    // points at the same time keep their file order and make a jump from the first value to the
    // second.
    std::stable_sort(control.points.begin(), control.points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return control;
}

// Reads `root["Event"]` of entry `index` into `events`, or lists why not.
void readEvent(const Value& event, std::size_t index, host::Array& events, PatternFile& file)
{
    const std::string where = "Pattern[" + std::to_string(index) + "]";
    const std::string at = where + ".Event";
    if (!event.is_object()) {
        file.malformed.push_back(at + ": " + kindOf(event) + " where a dictionary is needed");
        return;
    }
    Problems& problems = file.malformed;
    // `malformed` is shared by all entries of the file, so faults of this event are told from
    // earlier ones by how much the list has grown.
    const std::size_t before = problems.size();
    auto time = numberAt(event, "Time", at, problems);
    auto type = textAt(event, "EventType", at, problems);
    // A missing duration reads as 0, while a duration that is not a number is still a fault.
    auto duration = numberAt(event, "EventDuration", at, problems, 0.0);
    const Value* path = member(event, "EventWaveformPath");
    host::Array parameters;
    std::vector<std::string> parameterNotes; // kept only with the event
    // With an audio path the parameters are not built, as such an event never enters the
    // dictionary; its volume is picked out further down.
    if (const Value* list = member(event, "EventParameters"); list && !path) {
        if (!list->is_array())
            problems.push_back(at + ".EventParameters: " + kindOf(*list) + " where a list is needed");
        else {
            const auto& items = list->get_array();
            for (std::size_t p = 0; p < items.size(); ++p) {
                const std::string pat = at + ".EventParameters[" + std::to_string(p) + "]";
                if (!items[p].is_object()) {
                    problems.push_back(pat + ": " + kindOf(items[p]) + " where a dictionary is needed");
                    // The loop goes on past a faulty parameter so that faults in the later ones
                    // are listed too.
                    continue;
                }
                auto id = textAt(items[p], "ParameterID", pat, problems);
                auto value = numberAt(items[p], "ParameterValue", pat, problems);
                // Skipping a faulty parameter does not let the event through with a shortened
                // list, since its fault has raised the count tested after the loop.
                if (id && value)
                    parameters.push_back(parameterDictionary(*id, *value));
                noteOtherFields(items[p].get_object(), {"ParameterID", "ParameterValue"}, pat, parameterNotes);
            }
        }
    }
    // Past this point `time`, `type` and `duration` are all set, because each way they could be
    // empty has added a line. The dereferences below depend on this check staying ahead of them.
    if (problems.size() != before)
        return; // listed as malformed
    if (path) {
        file.notCarried.push_back(at + ": the audio file " + (path->is_string() ? quoted(path->get_string()) : kindOf(*path)) +
                                  " is not carried; the " + named(*type) + " event is left out");
        // Still drawn, in the audio lane, named by its file.
        AhapAudioFile audio{*type, path->is_string() ? std::string(path->get_string()) : kindOf(*path), *time, *duration};
        // A volume that is missing or not a finite number leaves the default of 1. If the
        // identifier occurs twice, the last usable value counts, as in the picture's own lookup
        // for events.
        if (const Value* list = member(event, "EventParameters"); list && list->is_array())
            for (const auto& p : list->get_array())
                if (p.is_object() && textOf(p, "ParameterID") == "AudioVolume")
                    if (auto volume = finiteNumber(p, "ParameterValue"))
                        audio.volume = float(*volume);
        file.audioFiles.push_back(std::move(audio));
        return;
    }
    // "EventWaveformPath" is not in the known list and need not be, because an event that has it
    // has already returned.
    noteOtherFields(event.get_object(), {"Time", "EventType", "EventDuration", "EventParameters"}, at, file.notCarried);
    file.notCarried.insert(file.notCarried.end(), parameterNotes.begin(), parameterNotes.end());
    events.push_back(eventDictionary(*type, *time, *duration, std::move(parameters)));
    // Pushed together with the event, so that position n in both lists means the same event. If
    // entry 0 is a curve and entries 1 and 2 are sound events, the indexes are 1 and 2.
    file.eventEntries.push_back(index);
}

// A parameter's identifier, followed by a space; nothing when there is none.
std::string idOf(const Value& entry)
{
    // The trailing space belongs to the identifier, so the caller's sentence has single spaces
    // either way: "the parameter curve HapticIntensityControl is not carried" or "the parameter
    // curve is not carried".
    const Value* id = member(entry, "ParameterID");
    return id && id->is_string() ? named(id->get_string()) + " " : std::string();
}

// Every entry is read, so that each one with a wrong structure is listed,
// not only the first. Each is let go once read, so a large file's value
// shrinks as its dictionary grows instead of both being held whole.
PatternFile fromAhap(Value& root)
{
    PatternFile file;
    readAhapTopLevel(root, file);
    host::Array events;
    // The pointer is used unchecked: readParsed has made sure that "Pattern" is there and is a
    // list before calling.
    auto& entries = root.get_object().if_contains("Pattern")->get_array();
    // The temporary takes the entry out of the list and is destroyed at the end of the statement,
    // which is what frees each entry in turn. After the loop `root` no longer holds the pattern.
    for (std::size_t i = 0; i < entries.size(); ++i)
        readAhapEntry(Value(std::move(entries[i])), i, events, file);
    file.dictionary = host::Object{{"hapticEvents", std::move(events)}};
    return file;
}

} // namespace

// Looks at the keys alone, not at the entries, so it can be called whatever has become of the
// list's contents. `root` has to be a dictionary.
void readAhapTopLevel(const host::Value& root, PatternFile& file)
{
    file.ahap = true;
    for (const auto& field : root.get_object()) {
        if (field.key() == "Metadata")
            file.notCarried.push_back("Metadata: the file's metadata is not carried (a pattern dictionary has none)");
        else if (field.key() != "Version" && field.key() != "Pattern")
            file.notCarried.push_back("top level: the field " + quoted(field.key()) + " is not carried (unknown to AHAP)");
    }
}

// A caller that reads piece by piece must pass the entry's position in the whole "Pattern" list,
// since the index goes into the messages and into eventEntries, and the same `events` and `file`
// each time.
void readAhapEntry(const host::Value& entry, std::size_t i, host::Array& events, PatternFile& file)
{
    const std::string where = "Pattern[" + std::to_string(i) + "]";
    if (!entry.is_object()) {
        file.malformed.push_back(where + ": " + kindOf(entry) + " where a dictionary is needed");
        return;
    }
    const auto& fields = entry.get_object();
    // A dynamic parameter or a curve is drawn, never carried.
    auto drawnOnly = [&](const Value& control, const char* named, bool curve) {
        file.notCarried.push_back(where + ": the " + named + " " + idOf(control) +
                                  "is not carried (a pattern dictionary has none)");
        // The note is already in the list when the control is read, so back() is this control's
        // own note. Adding another note between the two would put the suffix on the wrong line.
        if (auto drawn = controlOf(control, curve))
            file.controls.push_back(std::move(*drawn));
        else
            file.notCarried.back() += "; not drawn: its time or values are not numbers";
    };
    std::string_view kind;
    // The order of the tests decides, not the order in the file: an entry with both "Parameter"
    // and "Event" is read as an event, and "Parameter" is then noted below as beside it.
    if (const Value* event = member(entry, "Event")) {
        kind = "Event";
        readEvent(*event, i, events, file);
    } else if (const Value* parameter = member(entry, "Parameter")) {
        kind = "Parameter";
        drawnOnly(*parameter, "dynamic parameter", false);
    } else if (const Value* curve = member(entry, "ParameterCurve")) {
        kind = "ParameterCurve";
        drawnOnly(*curve, "parameter curve", true);
    } else {
        if (fields.empty())
            file.notCarried.push_back(where + ": an empty entry is not carried (not an event)");
        // Each key gets its own note, so an empty dictionary would leave none; that is why it is
        // noted separately above.
        for (const auto& field : fields)
            file.notCarried.push_back(where + ": the entry " + quoted(field.key()) + " is not carried (not an event)");
        return;
    }
    // An entry is one kind; what else it holds is not read.
    for (const auto& field : fields)
        if (field.key() != kind)
            file.notCarried.push_back(where + ": the entry " + quoted(field.key()) + " is not carried (beside " +
                                      quoted(kind) + " in one entry)");
}

std::variant<PatternFile, PatternFileError> readParsed(std::variant<host::Value, JsonTextError> parsed)
{
    if (auto* error = std::get_if<JsonTextError>(&parsed))
        return PatternFileError{"line " + std::to_string(error->line) + ", column " + std::to_string(error->column) +
                                ": " + error->message};
    Value& root = std::get<Value>(parsed);
    // `ahap` stays false here, and the notes and faults stay empty. The contents are not checked,
    // just moved into the result.
    if (!member(root, "Pattern")) {
        PatternFile file;
        file.dictionary = std::move(root);
        return file;
    }
    // A "Pattern" of the wrong type fails the whole file, where a faulty entry inside the list
    // costs just that entry.
    if (const Value* pattern = member(root, "Pattern"); !pattern->is_array())
        return PatternFileError{"Pattern: " + kindOf(*pattern) + " where a list is needed"};
    return fromAhap(root);
}

std::variant<PatternFile, PatternFileError> readPatternText(std::string_view text)
{
    return readParsed(parseJsonText(text));
}

std::variant<PatternFile, PatternFileError> takePatternText(std::string&& text)
{
    auto parsed = parseJsonText(text);
    // Swapping with a temporary gives the buffer away to be freed at once; clear() would normally
    // keep its capacity. It has to come after the parse, and the caller's string is empty
    // afterwards.
    std::string().swap(text);
    return readParsed(std::move(parsed));
}

Value patternDictionaryOf(const std::vector<CHHapticEvent>& events)
{
    host::Array list;
    for (const auto& e : events) {
        host::Array parameters;
        // The value is a float; widened directly, 0.8f would show up as 0.800000011920929 in the
        // script's JSON.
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
        // The duration is added below under a condition: a transient event of duration 0 is
        // written without the key, which readEvent reads back as 0, while a transient with any
        // other duration keeps it.
        host::Object event{{"Time", e.relativeTime()}, {"EventType", e.type()}};
        // A tap's length is the service's own; only continuous events carry one.
        if (e.type() != kCHHapticEventTypeHapticTransient || e.duration() != 0)
            event["EventDuration"] = e.duration();
        event["EventParameters"] = std::move(parameters);
        pattern.push_back(host::Object{{"Event", std::move(event)}});
    }
    return formatJsonText(host::Object{{"Version", 1.0}, {"Pattern", std::move(pattern)}});
}
