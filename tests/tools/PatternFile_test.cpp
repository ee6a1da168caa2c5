// AHAP in and out, and the checker's lists: tables of files and what they
// become, and round trips through both forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "JsonText.h"
#include "PatternCheck.h"
#include "PatternFile.h"

namespace {

using host::Value;

// Equal as JSON text: numbers compare by value, so the 1 of a test's text
// and the 1.0 a file holds are the same number.
bool sameJSON(const Value& a, const Value& b)
{
    // This test has to come before the kind comparison. Boost.JSON keeps signed integers, unsigned
    // integers and doubles as separate kinds, so a parsed 1 and a parsed 1.0 would be told apart
    // by kind() although they are the same number.
    if (a.is_number() && b.is_number())
        return a.to_number<double>() == b.to_number<double>();
    if (a.kind() != b.kind())
        return false;
    // The kinds are known to be equal from here on, so once a turns out to be an array,
    // get_array() on b meets its precondition.
    if (const auto* x = a.if_array()) {
        const auto& y = b.get_array();
        // The sizes are compared first because this form of std::equal takes no end for y and
        // would read past a shorter list. Elements go back through sameJSON, so numbers are
        // compared by value at any depth.
        return x->size() == y.size() && std::equal(x->begin(), x->end(), y.begin(), sameJSON);
    }
    if (const auto* x = a.if_object()) {
        const auto& y = b.get_object();
        // Equal sizes plus every key of x found in y means both hold the same set of keys, since a
        // parsed object holds a key once. Fields are looked up by name, so the order they were
        // written in makes no difference.
        return x->size() == y.size() && std::all_of(x->begin(), x->end(), [&](const auto& field) {
                   const Value* other = y.if_contains(field.key());
                   return other && sameJSON(field.value(), *other);
               });
    }
    // What is left is text, booleans and null, for which Boost's own equality is enough.
    return a == b;
}

// One row of the reader's table. A row either sets error, and then dictionary stays null, or
// leaves error null and must give a dictionary, because the test parses that text without testing
// the pointer. The defaults let a row stop after the last member it needs.
struct AhapCase {
    const char* name;
    const char* text;
    const char* dictionary = nullptr;   // expected, when read
    // Matched by position: the first substring is looked for in the first note, and so on, and the
    // number of notes must agree too. An empty list therefore demands that there are no notes.
    std::vector<std::string> notCarried = {}; // substrings, one per note
    // Compared as the beginning of the message, so a row can fix the line and column and leave the
    // parser's own wording open.
    const char* error = nullptr;        // expected error line, when not read
    // Unlike the notes, these are whole lines and must agree exactly, in the same order.
    std::vector<std::string> malformed = {}; // expected lines, when read without the entries at fault
};

// What a readable AHAP file gives when none of its entries yields an event: the list is still
// there, but empty.
const char* const kNoEvents = R"({"hapticEvents":[]})";

// Lines and columns count from 1. In "ASecondDocument" the first document takes 15 characters and
// a space follows, so the stray brace is at column 17; "Truncated" has 13 characters and is
// reported one past them, at 14. Pattern indices count from 0 over all entries of the file,
// including those left out. A Pattern that is no list fails the whole file, while a wrong
// EventParameters costs just its own entry. The name of 81 bytes is one "a" and forty two-byte
// letters, so a cut at an even byte count would split a letter.
const AhapCase kAhapCases[] = {
    {"EventsWithTheirParameters",
     R"({"Version":1,"Pattern":[
         {"Event":{"Time":0.5,"EventType":"HapticContinuous","EventDuration":1.5,
                   "EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":0.25},
                                      {"ParameterID":"HapticSharpness","ParameterValue":1}]}},
         {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[]}}]})",
     R"({"hapticEvents":[
         {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0.5,"duration":1.5,"parameters":[
             {"parameterID":{"rawValue":"HapticIntensity"},"value":0.25},
             {"parameterID":{"rawValue":"HapticSharpness"},"value":1}]},
         {"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0,"parameters":[]}]})"},
    {"NoParametersAtAll", R"({"Pattern":[{"Event":{"Time":1,"EventType":"HapticTransient"}}]})",
     R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":1,"duration":0,"parameters":[]}]})"},
    {"WhatADictionaryCannotHoldIsNamed",
     R"({"Pattern":[
         {"Parameter":{"ParameterID":"HapticIntensityControl","Time":0,"ParameterValue":0.5}},
         {"ParameterCurve":{"ParameterID":"HapticSharpnessControl","Time":0,"ParameterCurveControlPoints":[]}},
         {"Event":{"Time":0,"EventType":"AudioCustom","EventWaveformPath":"knock.wav"}},
         {"Comment":"made by hand"},
         {"Event":{"Time":0.2,"EventType":"HapticTransient"}}]})",
     R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":0.2,"duration":0,"parameters":[]}]})",
     {"Pattern[0]: the dynamic parameter HapticIntensityControl is not carried",
      "Pattern[1]: the parameter curve HapticSharpnessControl is not carried",
      "Pattern[2].Event: the audio file \"knock.wav\" is not carried; the AudioCustom event is left out",
      "Pattern[3]: the entry \"Comment\" is not carried"}},
    {"UnknownTypesPassToTheChecker", R"({"Pattern":[{"Event":{"Time":0,"EventType":"Buzz"}}]})",
     R"({"hapticEvents":[{"eventType":{"rawValue":"Buzz"},"relativeTime":0,"duration":0,"parameters":[]}]})"},
    {"SpaceAfterTheJsonIsFine", "{\"Pattern\":[{\"Event\":{\"Time\":1,\"EventType\":\"HapticTransient\"}}]}\n \t\r\n",
     R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":1,"duration":0,"parameters":[]}]})"},
    {"TextAfterTheJson", "{\"Pattern\": []}\n]", nullptr, {}, "line 2, column 1: syntax error: "},
    {"ASecondDocument", "{\"Pattern\": []} {}", nullptr, {}, "line 1, column 17: syntax error: "},
    {"TextAfterADictionary", "{\"hapticEvents\": []}x", nullptr, {}, "line 1, column 21: syntax error: "},
    {"NotJson", "{\"Pattern\": [\n  {\"Event\": }\n]}", nullptr, {}, "line 2, column 13: syntax error"},
    {"Truncated", "{\"Pattern\": [", nullptr, {}, "line 1, column 14: syntax error"},
    {"NumberPastADouble", "{\"Pattern\": [\n  1e999]}", nullptr, {},
     "line 2, column 7: number overflow parsing '1e999'"},
    {"PatternNotAList", R"({"Pattern":{}})", nullptr, {}, "Pattern: a dictionary where a list is needed"},
    {"EntryNotADictionary", R"({"Pattern":[3]})", kNoEvents, {}, nullptr, {"Pattern[0]: a number where a dictionary is needed"}},
    {"NoTime", R"({"Pattern":[{"Event":{"EventType":"HapticTransient"}}]})", kNoEvents, {}, nullptr,
     {"Pattern[0].Event.Time: missing; a number is needed"}},
    {"TimeAsText", R"({"Pattern":[{"Event":{"Time":"0","EventType":"HapticTransient"}}]})", kNoEvents, {}, nullptr,
     {"Pattern[0].Event.Time: a text where a number is needed"}},
    {"TypeNotText", R"({"Pattern":[{"Event":{"Time":0,"EventType":7}}]})", kNoEvents, {}, nullptr,
     {"Pattern[0].Event.EventType: a number where a text is needed"}},
    {"ParameterWithoutValue",
     R"({"Pattern":[{"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[{"ParameterID":"HapticIntensity"}]}}]})",
     kNoEvents, {}, nullptr, {"Pattern[0].Event.EventParameters[0].ParameterValue: missing; a number is needed"}},
    // Every fault of every entry, in file order; the sound entries are read.
    {"EveryFaultIsListed",
     R"({"Pattern":[
         {"Event":{"EventType":7,"EventParameters":[{"ParameterID":"HapticIntensity"},3]}},
         "tap",
         {"Event":{"Time":0.1,"EventType":"HapticTransient"}},
         {"Event":{"Time":0,"EventType":"HapticContinuous","EventParameters":{}}},
         {"Event":[]}]})",
     R"({"hapticEvents":[{"eventType":{"rawValue":"HapticTransient"},"relativeTime":0.1,"duration":0,"parameters":[]}]})",
     {}, nullptr,
     {"Pattern[0].Event.Time: missing; a number is needed",
      "Pattern[0].Event.EventType: a number where a text is needed",
      "Pattern[0].Event.EventParameters[0].ParameterValue: missing; a number is needed",
      "Pattern[0].Event.EventParameters[1]: a number where a dictionary is needed",
      "Pattern[1]: a text where a dictionary is needed",
      "Pattern[3].Event.EventParameters: a dictionary where a list is needed",
      "Pattern[4].Event: a list where a dictionary is needed"}},
    {"MetadataAndUnknownFieldsAreNamed",
     R"({"Version":1,"Metadata":{"Project":"Door","Created":"today"},"Author":"me","Pattern":[
         {"Event":{"Time":0,"EventType":"HapticTransient","Loop":true,
                   "EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":0.5,"Note":"soft"}]}},
         {"Event":{"Time":1,"EventType":"HapticTransient"},"ParameterCurve":{"ParameterID":"HapticIntensityControl"}}]})",
     R"({"hapticEvents":[
         {"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0,"parameters":[
             {"parameterID":{"rawValue":"HapticIntensity"},"value":0.5}]},
         {"eventType":{"rawValue":"HapticTransient"},"relativeTime":1,"duration":0,"parameters":[]}]})",
     {"Metadata: the file's metadata is not carried (a pattern dictionary has none)",
      "top level: the field \"Author\" is not carried (unknown to AHAP)",
      "Pattern[0].Event: the field \"Loop\" is not carried (unknown to AHAP)",
      "Pattern[0].Event.EventParameters[0]: the field \"Note\" is not carried (unknown to AHAP)",
      "Pattern[1]: the entry \"ParameterCurve\" is not carried (beside \"Event\" in one entry)"}},
    // Names from the file are quoted as JSON and cut, so a note stays one short line.
    {"NamesInNotesStayOneShortLine",
     R"({"Pattern":[{"Event":{"Time":0,"EventType":"Audio\nCustom","EventWaveformPath":"a\nb.wav"}},
                    {"Parameter":{"ParameterID":"x\ny"}},
                    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa":1},
                    {"aéééééééééééééééééééééééééééééééééééééééé":1}]})",
     kNoEvents,
     {"Pattern[0].Event: the audio file \"a\\nb.wav\" is not carried; the \"Audio\\nCustom\" event is left out",
      "Pattern[1]: the dynamic parameter \"x\\ny\" is not carried",
      "Pattern[2]: the entry \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026\" (93 bytes) is not carried",
      "Pattern[3]: the entry \"aééééééééééééééééééééééééééééééé\u2026\" (81 bytes)"}}, // cut between characters
};

class AhapRead : public testing::TestWithParam<AhapCase> {};

// Each row goes one of two ways. With an expected error, the message is the whole result;
// otherwise the file must have been read, and its dictionary, its malformed entries and its notes
// are compared in turn. A file with faults in some entries belongs to the second way, since it
// still gives a dictionary.
TEST_P(AhapRead, GivesTheDictionaryTheNotesAndFaultsOrOneLocatedError)
{
    const AhapCase& c = GetParam();
    auto read = readPatternText(c.text);
    if (c.error) {
        // An ASSERT rather than an EXPECT, because the std::get below would throw if the file had
        // been read after all.
        ASSERT_TRUE(std::holds_alternative<PatternFileError>(read));
        const std::string& message = std::get<PatternFileError>(read).message;
        // rfind with position 0 can match at the very start and nowhere else, which makes it a
        // prefix test.
        EXPECT_EQ(message.rfind(c.error, 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
        // The checks below need a PatternFile and the row's dictionary, and an error row has
        // neither.
        return;
    }
    // The streamed message is evaluated when the assertion fails, and then the variant does hold
    // the error, so this std::get does not throw on a file that was read.
    ASSERT_TRUE(std::holds_alternative<PatternFile>(read)) << std::get<PatternFileError>(read).message;
    const PatternFile& file = std::get<PatternFile>(read);
    EXPECT_TRUE(file.ahap);
    // Compared with sameJSON because the table writes times and values such as 1 and 0 as
    // integers. The predicate form prints both values when they differ.
    EXPECT_PRED2(sameJSON, file.dictionary, boost::json::parse(c.dictionary));
    EXPECT_EQ(file.malformed, c.malformed);
    // The count has to stop the test when it is wrong: the loop indexes both lists by the same i.
    // It also catches a note that no row expected.
    ASSERT_EQ(file.notCarried.size(), c.notCarried.size());
    for (std::size_t i = 0; i < c.notCarried.size(); ++i) {
        EXPECT_NE(file.notCarried[i].find(c.notCarried[i]), std::string::npos) << file.notCarried[i];
        EXPECT_EQ(file.notCarried[i].find('\n'), std::string::npos) << file.notCarried[i];
    }
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// characters GoogleTest accepts there, which rules out spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Cases, AhapRead, testing::ValuesIn(kAhapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternFile, ADictionaryIsTakenAsItIs)
{
    // The key hapticEvents alone makes this a dictionary and not AHAP. That its value is a text is
    // no error at this stage: the reader passes it on, and judging the list is left to
    // checkPattern.
    auto read = readPatternText(R"({"hapticEvents":"not a list","other":1})");
    ASSERT_TRUE(std::holds_alternative<PatternFile>(read));
    EXPECT_FALSE(std::get<PatternFile>(read).ahap);
    // Plain equality is meant here, not sameJSON: the value should come through untouched, and an
    // integer 1 that had turned into 1.0 would fail.
    EXPECT_EQ(std::get<PatternFile>(read).dictionary, boost::json::parse(R"({"hapticEvents":"not a list","other":1})"));
}

// A dictionary's events, through AHAP and back, are the events the app
// would have played; AHAP through a dictionary and back is the same AHAP.
TEST(PatternFile, RoundTripsBothWays)
{
    // Values such as 0.6, 0.1 and 0.7 have no exact binary form, so they show whether a trip
    // through float and text changes a number. The three events cover a haptic event with length,
    // one without, and an audio event.
    const Value dictionary = boost::json::parse(R"({"hapticEvents":[
        {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0.05,"duration":0.25,"parameters":[
            {"parameterID":{"rawValue":"HapticIntensity"},"value":0.6},{"parameterID":{"rawValue":"HapticSharpness"},"value":0.1}]},
        {"eventType":{"rawValue":"HapticTransient"},"relativeTime":0.4,"duration":0,"parameters":[
            {"parameterID":{"rawValue":"HapticIntensity"},"value":0.7}]},
        {"eventType":{"rawValue":"AudioContinuous"},"relativeTime":1,"duration":2,"parameters":[
            {"parameterID":{"rawValue":"AudioVolume"},"value":0.3}]}]})");
    PatternCheck first = checkPattern(dictionary);
    // Nothing may be skipped or refused at the start; otherwise the AHAP would be written from
    // fewer or altered events and the comparison with the dictionary would mean little.
    ASSERT_TRUE(first.clean());
    std::string ahap = writeAhap(first.events);

    auto read = readPatternText(ahap);
    ASSERT_TRUE(std::holds_alternative<PatternFile>(read));
    const PatternFile& file = std::get<PatternFile>(read);
    EXPECT_TRUE(file.notCarried.empty());
    // The float nearest to 0.6 is about 0.60000002. Written out with those digits it would be read
    // back as a different double, and this comparison would fail.
    EXPECT_PRED2(sameJSON, file.dictionary, dictionary); // 0.6 stays 0.6 (written as the float it became)
    PatternCheck second = checkPattern(file.dictionary);
    // The sizes must agree before the loop, which indexes both lists; the parameter counts are
    // asserted inside it for the same reason.
    ASSERT_EQ(second.events.size(), first.events.size());
    for (std::size_t i = 0; i < first.events.size(); ++i) {
        EXPECT_EQ(second.events[i].type(), first.events[i].type());
        EXPECT_EQ(second.events[i].relativeTime(), first.events[i].relativeTime());
        EXPECT_EQ(second.events[i].duration(), first.events[i].duration());
        ASSERT_EQ(second.events[i].eventParameters().size(), first.events[i].eventParameters().size());
        // Only the values are compared here. The parameters' identifiers are already covered by
        // the dictionary comparison above.
        for (std::size_t p = 0; p < first.events[i].eventParameters().size(); ++p)
            EXPECT_EQ(second.events[i].eventParameters()[p].value(), first.events[i].eventParameters()[p].value());
    }
    // The second half of the round trip: writing the events read back must give the same text,
    // character for character, so the writer's output is stable.
    EXPECT_EQ(writeAhap(second.events), ahap);
}

TEST(PatternCheck, ListsEverySkipAndEveryRefusalByPosition)
{
    // Each of the eleven events, apart from event 0, has something to report. Events 1, 2, 3 and
    // 10 lack a usable part and are skipped, event 4 stays with its bad parameters noted, and
    // events 5 to 9 are well formed but hold a type, value, time, length or parameter that is
    // refused.
    const Value dictionary = boost::json::parse(R"({"hapticEvents":[
        {"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0,"duration":0},
        {"eventType":"HapticTransient","parameters":[],"relativeTime":0,"duration":0},
        {"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0},
        {"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0},
        {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":1,"parameters":[
            {"parameterID":{"rawValue":"HapticIntensity"},"value":0.5},
            {"value":0.3},
            {"parameterID":{"rawValue":"HapticSharpness"},"value":"0.5"}]},
        {"eventType":{"rawValue":"Buzz"},"parameters":[],"relativeTime":0,"duration":0},
        {"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":1,"parameters":[
            {"parameterID":{"rawValue":"HapticIntensity"},"value":1.5}]},
        {"eventType":{"rawValue":"HapticContinuous"},"parameters":[],"relativeTime":4000,"duration":1},
        {"eventType":{"rawValue":"HapticContinuous"},"parameters":[],"relativeTime":0,"duration":31},
        {"eventType":{"rawValue":"HapticContinuous"},"parameters":[{"parameterID":{"rawValue":"Loudness"},"value":1}],"relativeTime":0,"duration":1},
        {"eventType":{"rawValue":"HapticTransient"},"parameters":[1],"relativeTime":0,"duration":0}]})");
    PatternCheck check = checkPattern(dictionary);
    EXPECT_FALSE(check.clean());
    // Compared whole and in order. The two lines for event 4 show the difference between a
    // parameter without an identifier and one whose value is no number, which is used as 0.
    EXPECT_EQ(check.skipped, (std::vector<std::string>{
                                 "event 1: no string under \"eventType\".\"rawValue\"",
                                 "event 2: no number under \"duration\"",
                                 "event 3: no list under \"parameters\"",
                                 "event 4, parameter 1: no string under \"parameterID\".\"rawValue\"",
                                 "event 4, parameter 2: no number under \"value\"; 0 is used",
                                 "event 10: element 0 of \"parameters\" is not a dictionary",
                             }));
    // Asserted because the next lines index the list up to 4.
    ASSERT_EQ(check.refused.size(), 5u);
    // Positions refer to the list as given, not to the events kept. "Buzz" is event 5 here
    // although events 1 to 3 were skipped before it, so this number cannot be used as an index
    // into check.events.
    EXPECT_NE(check.refused[0].find("\"Buzz\" in event 5"), std::string::npos) << check.refused[0];
    EXPECT_NE(check.refused[1].find("HapticIntensity in event 6"), std::string::npos) << check.refused[1];
    EXPECT_NE(check.refused[2].find("event 7 is outside"), std::string::npos) << check.refused[2];
    EXPECT_NE(check.refused[3].find("longer than"), std::string::npos) << check.refused[3];
    EXPECT_NE(check.refused[4].find("\"Loudness\" in event 9"), std::string::npos) << check.refused[4];
    // Eleven events less the four skipped ones (1, 2, 3 and 10) leave seven. The five refused ones
    // are among them: a refusal is reported but does not remove the event.
    EXPECT_EQ(check.events.size(), 7u); // the checker's pass kept what the app keeps

    // Shapes that give no event list at all: no dictionary, no key, and a list with an element
    // that is no dictionary. The last one counts against the whole list, and each shape yields a
    // single line about the pattern instead of one for an event.
    for (const char* whole : {"[]", "{}", R"({"hapticEvents":[1]})"}) {
        SCOPED_TRACE(whole);
        PatternCheck c = checkPattern(boost::json::parse(whole));
        EXPECT_FALSE(c.hasEventList);
        ASSERT_EQ(c.skipped.size(), 1u);
        EXPECT_EQ(c.skipped[0].rfind("pattern: ", 0), 0u);
    }
}

// `check` reads a file as it streams, each event of its list checked and let
// go as it comes: it says exactly what reading the whole file and checking
// its dictionary says, whatever the file's shape: keys written twice, a list
// with something else than dictionaries, faults inside an event, AHAP with
// its notes before and after its list.
TEST(PatternCheck, AStreamedCheckSaysWhatTheWholeFileSays)
{
    // Well formed but refused, since its intensity is 1.5, while the other text lacks a duration
    // and is skipped. Using both puts lines into both of the checker's lists, so a lost or
    // misnumbered event shows up in the comparison.
    const std::string event = R"({"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0,"duration":1,"parameters":[)"
                              R"({"parameterID":{"rawValue":"HapticIntensity"},"value":1.5}]})";
    const std::string skipped = R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0})";
    // No expected results are written here: reading the whole file supplies them. The hard shapes
    // are those where later text changes the meaning of what has streamed past. A 7 after two
    // events spoils a list already partly checked, a second hapticEvents replaces the first
    // because Boost.JSON keeps the last of repeated keys, and a number overflow at the end turns
    // the whole result into an error.
    const std::string texts[] = {
        R"({"hapticEvents":[)" + event + "," + skipped + "]}",
        R"({"other":{"deep":[{"hapticEvents":[1]}]},"hapticEvents":[)" + skipped + "," + event + R"(],"more":"x"})",
        R"({"hapticEvents":[)" + event + "," + skipped + R"(,7,)" + event + "]}",
        R"({"hapticEvents":[)" + skipped + R"(],"hapticEvents":[)" + event + "]}",
        R"({"hapticEvents":[)" + event + R"(],"hapticEvents":"none"})",
        R"({"hapticEvents":[]})",
        R"({"hapticEvents":{}})",
        R"({"hapticEvents":[[]]})",
        R"([)" + event + "]",
        "{}",
        "17",
        R"({"Version":1,"Metadata":{"Project":"Door"},"Pattern":[
            {"ParameterCurve":{"ParameterID":"HapticIntensityControl","Time":0,"ParameterCurveControlPoints":[{"Time":0,"ParameterValue":1}]}},
            {"Event":{"Time":0,"EventType":"HapticTransient","EventParameters":[{"ParameterID":"HapticIntensity","ParameterValue":2}]}},
            {"Event":{"EventType":7}},
            3,
            {"Event":{"Time":1,"EventType":"HapticContinuous","EventDuration":1,"Extra":true}},
            {"Odd":1}],"Late":{"x":[1,2]}})",
        R"({"hapticEvents":[)" + event + R"(],"Pattern":[{"Event":{"Time":-1,"EventType":"HapticTransient"}}]})",
        R"({"Pattern":[{"Event":{"Time":0,"EventType":"HapticTransient"}}],"Pattern":{"not":"a list"}})",
        R"({"Pattern":[]})",
        R"({"hapticEvents":[)" + event + R"(,{"eventType":{"rawValue":"HapticTransient"},"relativeTime":1e999}]})",
        "{\"hapticEvents\":[\n" + event + ",\n{\"eventType\": }]}",
        R"({"hapticEvents":[)" + event + R"(]} {})",
        R"({"other":[1,{"a":[2]},"x",1e999]})",
        "\xEF\xBB\xBF{}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto streamed = checkPatternText(text, 1000);
        auto whole = readPatternText(text);
        // If the whole file cannot be read, the streamed check must fail too, with the same
        // message including its line and column, even when it had already checked some events
        // before reaching the fault.
        if (auto* error = std::get_if<PatternFileError>(&whole)) {
            ASSERT_TRUE(std::holds_alternative<PatternFileError>(streamed));
            EXPECT_EQ(std::get<PatternFileError>(streamed).message, error->message);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<CheckedText>(streamed)) << std::get<PatternFileError>(streamed).message;
        const auto& s = std::get<CheckedText>(streamed);
        auto& file = std::get<PatternFile>(whole);
        // The reader leaves entries out of an AHAP file's dictionary, so an event's index there
        // may differ from its index in Pattern. In the text with Metadata, the two events of the
        // dictionary come from entries 1 and 4. The reader's eventEntries is therefore handed over
        // together with the dictionary.
        PatternCheck c = checkPattern(file.dictionary, file.eventEntries);
        // All lists are compared whole, so wording, order and positions must agree, not just the
        // number of lines.
        EXPECT_EQ(s.notCarried, file.notCarried);
        EXPECT_EQ(s.malformed, file.malformed);
        EXPECT_EQ(s.check.skipped, c.skipped);
        EXPECT_EQ(s.check.refused, c.refused);
        EXPECT_EQ(s.check.hasEventList, c.hasEventList);
        // The streamed check lets its events go, so their number is what can be compared. On the
        // other side this size includes refused events, so the streamed count has to include them
        // as well.
        EXPECT_EQ(s.eventCount, c.events.size());
    }
}

} // namespace
