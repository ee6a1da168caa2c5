// Pattern dictionaries and the events they become: a table of the edge
// cases of the lenient conversion, run through both forms of the dictionary
// (host::Value and the parsed document), which must agree.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>

#include "HapticPatternObject.h"
#include "HapticReportLines.h"

namespace {

using host::Value;

// The parameters are an ordered list of pairs and not a map, because the conversion keeps their
// order and may give the same name several times. Their values are float, as after narrowing,
// while the times stay double.
struct ExpectedEvent {
    std::string type;
    std::vector<std::pair<std::string, float>> parameters;
    double relativeTime;
    double duration;
};

// An empty list in events is a different result from no list: a pattern is made, but it has no
// events.
struct Case {
    const char* name;
    const char* dictionary; // JSON text of what the script passes
    std::optional<std::vector<ExpectedEvent>> events; // nothing: no pattern
};

// The least an event needs: all four keys are present, even with no parameters and a duration of
// 0. Several texts below leave out or spoil one of these keys.
const char* const kTap = R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0,"duration":0})";

// The items are pasted in as they are, so a test can put any JSON into the list, such as a bare
// string. With no items the result is an empty list.
std::string events(std::initializer_list<std::string> list)
{
    std::string s = R"({"hapticEvents":[)";
    bool first = true;
    for (const auto& e : list) {
        s += (first ? "" : ",") + e;
        first = false;
    }
    return s + "]}";
}

// Kept alive for the table's const char* fields.
const std::string kMixed = events({kTap, R"("x")"});
// The type must be a dictionary with a rawValue. The plain name, though correct in itself, makes
// the event be skipped.
const std::string kBareType = events({R"({"eventType":"HapticTransient","parameters":[],"relativeTime":0,"duration":0})"});
const std::string kNoDuration = events({R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0})"});
const std::string kNoParameters = events({R"({"eventType":{"rawValue":"HapticTransient"},"relativeTime":0,"duration":0})"});
// The first parameter is fine, but the number 3 beside it costs the whole event. A parameter that
// is a dictionary with a bad ID is only dropped, as in the next text.
const std::string kBadParameterList = events(
    {R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[{"parameterID":{"rawValue":"HapticIntensity"},"value":1},3],"relativeTime":0,"duration":0})"});
// Six of the nine parameters survive. The first three are dropped because they have no ID, a plain
// string as the ID, and a number as rawValue. The four sharpness entries stay with the value 0,
// since a missing value, a string, true and null do not count as numbers. The intensity of 0.1 and
// the attack time of -1 pass unchanged in meaning.
const std::string kParameters = events(
    {R"({"eventType":{"rawValue":"HapticContinuous"},"relativeTime":0.5,"duration":1,"parameters":[
        {"value":0.3},
        {"parameterID":"HapticIntensity","value":0.3},
        {"parameterID":{"rawValue":7},"value":0.3},
        {"parameterID":{"rawValue":"HapticIntensity"},"value":0.1},
        {"parameterID":{"rawValue":"HapticSharpness"}},
        {"parameterID":{"rawValue":"HapticSharpness"},"value":"0.5"},
        {"parameterID":{"rawValue":"HapticSharpness"},"value":true},
        {"parameterID":{"rawValue":"HapticSharpness"},"value":null},
        {"parameterID":{"rawValue":"AttackTime"},"value":-1}]})"});
// The second event has a string as its time and the fourth a string as its duration, so both are
// skipped. The rest come out at 2, 1 and 0.5 s, in list order and not sorted by time.
const std::string kOrder = events(
    {R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":2,"duration":0})",
     R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":"1","duration":0})",
     R"({"eventType":{"rawValue":"HapticContinuous"},"parameters":[],"relativeTime":1,"duration":0.25})",
     R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0,"duration":"0"})",
     R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[],"relativeTime":0.5,"duration":0})"});
// There is an unknown key at each level. The hapticEvents inside meta is an empty list, so reading
// it in place of the outer one would lose the tap.
const std::string kExtraKeys = R"({"version":2,"hapticEvents":[{"eventType":{"rawValue":"HapticTransient","label":"tap"},
    "parameters":[{"parameterID":{"rawValue":"HapticIntensity","x":[1,2]},"value":0.75,"curve":{}}],
    "relativeTime":0,"duration":0,"comment":"hi"}],"meta":{"hapticEvents":[]}})";
// Events that lack keys are skipped one by one, and the result is a pattern with no events. An
// item that is not a dictionary, as in the mixed list above, leaves no pattern at all.
const std::string kAllSkipped = events({R"({"eventType":{"rawValue":"HapticTransient"}})", R"({})"});
// The shape is right, so the conversion skips nothing and the refusal comes from the service. That
// gives no pattern, where a skipped event would give an empty one. The intensity of 2 in the next
// text ends the same way.
const std::string kUnknownType = events({R"({"eventType":{"rawValue":"Buzz"},"parameters":[],"relativeTime":0,"duration":0})"});
const std::string kOutOfRange = events(
    {R"({"eventType":{"rawValue":"HapticTransient"},"parameters":[{"parameterID":{"rawValue":"HapticIntensity"},"value":2}],"relativeTime":0,"duration":0})"});
// A rawValue of the wrong kind skips the event, while an unknown string, as in the text above,
// loses the pattern.
const std::string kRawNotString = events({R"({"eventType":{"rawValue":1},"parameters":[],"relativeTime":0,"duration":0})"});

// A key written twice means its last value, in either form.
const std::string kDuplicateKeys = R"({"hapticEvents":"x","hapticEvents":[{"eventType":{"rawValue":"Buzz"},
    "eventType":{"rawValue":"HapticContinuous","rawValue":"HapticTransient"},"parameters":7,"parameters":[
    {"parameterID":{"rawValue":"HapticIntensity"},"value":"0.3","value":0.5}],
    "relativeTime":"x","relativeTime":1,"duration":0,"duration":0.25}]})";
// Integers (int64 and uint64 in the document) and doubles are all numbers.
const std::string kNumberKinds = events(
    {R"({"eventType":{"rawValue":"HapticContinuous"},"parameters":[{"parameterID":{"rawValue":"AttackTime"},"value":-1},
        {"parameterID":{"rawValue":"Sustained"},"value":1},{"parameterID":{"rawValue":"HapticSharpness"},"value":5e-1}],
        "relativeTime":3600,"duration":2.5E1})"});

const std::string kOneTap = events({kTap});
const ExpectedEvent kTapEvent{"HapticTransient", {}, 0, 0};

// The long texts are held as pointers into the strings above. Those must stay defined before this
// table, because objects in one source file are initialized in the order of their definitions. The
// names become part of the test names, so they must be unique and contain only letters, digits and
// underscores.
const Case kCases[] = {
    {"EmptyDictionary", "{}", std::nullopt},
    {"EventsNotAList", R"({"hapticEvents":{"0":{}}})", std::nullopt},
    {"EventsNull", R"({"hapticEvents":null})", std::nullopt},
    {"ListWithNonDictionary", kMixed.c_str(), std::nullopt},
    {"NotADictionary", R"([{"hapticEvents":[]}])", std::nullopt},
    {"Text", R"("hapticEvents")", std::nullopt},
    {"EmptyList", R"({"hapticEvents":[]})", std::vector<ExpectedEvent>{}},
    {"AllEventsSkipped", kAllSkipped.c_str(), std::vector<ExpectedEvent>{}},
    {"BareStringEventType", kBareType.c_str(), std::vector<ExpectedEvent>{}},
    {"RawValueNotAString", kRawNotString.c_str(), std::vector<ExpectedEvent>{}},
    {"NoDurationEvenForATap", kNoDuration.c_str(), std::vector<ExpectedEvent>{}},
    {"NoParameters", kNoParameters.c_str(), std::vector<ExpectedEvent>{}},
    {"EmptyParameters", kOneTap.c_str(), std::vector<ExpectedEvent>{kTapEvent}},
    {"NonDictionaryParameterSkipsEvent", kBadParameterList.c_str(), std::vector<ExpectedEvent>{}},
    {"ParameterLeniency", kParameters.c_str(),
     std::vector<ExpectedEvent>{{"HapticContinuous",
                                 {{"HapticIntensity", 0.1f},
                                  {"HapticSharpness", 0},
                                  {"HapticSharpness", 0},
                                  {"HapticSharpness", 0},
                                  {"HapticSharpness", 0},
                                  {"AttackTime", -1}},
                                 0.5,
                                 1}}},
    {"ListOrderKeptAfterSkips", kOrder.c_str(),
     std::vector<ExpectedEvent>{{"HapticTransient", {}, 2, 0},
                                {"HapticContinuous", {}, 1, 0.25},
                                {"HapticTransient", {}, 0.5, 0}}},
    {"UnknownKeysIgnored", kExtraKeys.c_str(),
     std::vector<ExpectedEvent>{{"HapticTransient", {{"HapticIntensity", 0.75f}}, 0, 0}}},
    {"DuplicateKeysLastWins", kDuplicateKeys.c_str(),
     std::vector<ExpectedEvent>{{"HapticTransient", {{"HapticIntensity", 0.5f}}, 1, 0.25}}},
    {"NumberKinds", kNumberKinds.c_str(),
     std::vector<ExpectedEvent>{{"HapticContinuous", {{"AttackTime", -1}, {"Sustained", 1}, {"HapticSharpness", 0.5f}}, 3600, 25}}},
    {"ServiceRefusesUnknownType", kUnknownType.c_str(), std::nullopt},
    {"ServiceRefusesOutOfRange", kOutOfRange.c_str(), std::nullopt},
};

// The two forms a pattern dictionary reaches the conversion in.
enum class Form { Value, Document };

// Test names say which case and form; the parameters need not be printed.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
// GoogleTest finds both overloads through the namespace of their argument, so they have to stay in
// the same one as Case and Form.
void PrintTo(Form form, std::ostream* out) { *out << (form == Form::Value ? "Value" : "Document"); }

// A text that does not parse as a document is recorded as a failure and replaced by an empty
// document, so the caller still gets an object to work with.
HapticPatternObject objectOf(const std::string& text, Form form)
{
    if (form == Form::Value)
        return HapticPatternObject(boost::json::parse(text));
    auto document = host::JSONDocument::parse(text);
    EXPECT_TRUE(document) << text;
    return HapticPatternObject(document.value_or(host::JSONDocument()));
}


// Each case is run once per form, and both runs are held to the same expected events. That is how
// the two forms are shown to agree.
class Conversion : public testing::TestWithParam<std::tuple<Case, Form>> {};

TEST_P(Conversion, YieldsTheExpectedEvents)
{
    const auto& [c, form] = GetParam();
    // The object is a temporary and is gone after this statement, so the pattern has to stand on
    // its own when its events are read below.
    auto pattern = objectOf(c.dictionary, form).makePattern();
    // These are the cases where no pattern may come out, so there are no events to compare.
    if (!c.events) {
        EXPECT_EQ(pattern, nullptr);
        return;
    }
    ASSERT_NE(pattern, nullptr);
    const auto& got = pattern->events();
    // Asserts the size because the loop indexes both lists. The parameter count below is asserted
    // for the same reason.
    ASSERT_EQ(got.size(), c.events->size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& want = (*c.events)[i];
        EXPECT_EQ(got[i].type(), want.type);
        // The times are compared exactly as doubles, since they are not narrowed as the parameter
        // values are.
        EXPECT_EQ(got[i].relativeTime(), want.relativeTime);
        EXPECT_EQ(got[i].duration(), want.duration);
        ASSERT_EQ(got[i].eventParameters().size(), want.parameters.size());
        for (std::size_t j = 0; j < want.parameters.size(); ++j) {
            EXPECT_EQ(got[i].eventParameters()[j].parameterID(), want.parameters[j].first);
            EXPECT_EQ(got[i].eventParameters()[j].value(), want.parameters[j].second); // exact: narrowed once
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Conversion, testing::Combine(testing::ValuesIn(kCases), testing::Values(Form::Value, Form::Document)),
                         [](const auto& info) {
                             // Gives names such as EmptyDictionary_Value, so a failing test tells
                             // both the case and the form.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == Form::Value ? "_Value" : "_Document");
                         });

// The same text tells the report the same lines, in the same order, through
// either form; the table's texts cover every reason there is.
TEST(HapticPatternObject, BothFormsReportAlike)
{
    std::size_t heard = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own two records, so a mismatch is pinned to the case named in the
        // trace.
        HapticReportLines fromValue, fromDocument;
        auto a = objectOf(c.dictionary, Form::Value).makePattern(&fromValue);
        auto b = objectOf(c.dictionary, Form::Document).makePattern(&fromDocument);
        EXPECT_EQ(fromValue.lines, fromDocument.lines);
        // Only whether there is a pattern is compared here. The contents are checked for both
        // forms by the table test above.
        EXPECT_EQ(a == nullptr, b == nullptr);
        // Counting one form is enough, since the lines were just compared with the other's.
        // Without the total, two forms that both said nothing would pass as equal.
        heard += fromValue.lines.size();
    }
    EXPECT_GT(heard, 10u); // the table does make the report speak
}

TEST(HapticPatternObject, ValueIsNarrowedToTheNearestFloat)
{
    // X is no name used elsewhere in these tests, yet a parameter is made from it. Any string will
    // do as an ID at this step.
    auto parameter = HapticPatternObject::makeParameter(boost::json::parse(R"({"parameterID":{"rawValue":"X"},"value":0.1})"));
    ASSERT_TRUE(parameter);
    EXPECT_EQ(parameter->value(), 0.1f);
    // 0.1f is about 0.1000000015 when widened back to double, so the two differ although the float
    // is the nearest one.
    EXPECT_NE(double(parameter->value()), 0.1);

    // C++ leaves the plain conversion of a finite double beyond float's range undefined, so narrow
    // has to settle the result itself, as an infinity with the sign kept.
    EXPECT_EQ(HapticPatternObject::narrow(1e300), INFINITY);
    EXPECT_EQ(HapticPatternObject::narrow(-1e300), -INFINITY);
    // Half a step above FLT_MAX is about 3e-8 of its value. An excess of 1e-9 is well below that,
    // so the nearest float is still FLT_MAX and not infinity.
    EXPECT_EQ(HapticPatternObject::narrow(double(FLT_MAX) * (1 + 1e-9)), FLT_MAX); // within half a step
    EXPECT_TRUE(std::isnan(HapticPatternObject::narrow(NAN)));
    // The smallest positive float is about 1.4e-45, so 1e-50 is far below half of it and rounds to
    // zero.
    EXPECT_EQ(HapticPatternObject::narrow(1e-50), 0.0f);
}

TEST(HapticPatternObject, EventDictionariesReadInPlace)
{
    // Kept in a named object because the list read from it points into its dictionary and must not
    // outlive it.
    HapticPatternObject object(boost::json::parse(events({kTap, kTap})));
    auto list = object.eventDictionaries();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
    // Comparing addresses proves that the list is the one inside the object. Equal contents alone
    // would also hold for a copy.
    EXPECT_EQ(&(*list)[0], &object.json().at("hapticEvents").at(0)); // no copy
    EXPECT_FALSE(HapticPatternObject(Value()).eventDictionaries());
    // The list in place is the host::Value form's alone.
    EXPECT_FALSE(objectOf(events({kTap, kTap}), Form::Document).eventDictionaries());
}

TEST(HapticPatternObject, LargeAndDeepInputsAreBounded)
{
    // Deep nesting where the format reads nothing costs nothing. The bridge
    // refuses values nested past 256 levels, so that is as deep as one comes.
    Value deep = host::Object();
    // Points at the innermost object so far. Each round adds one child under x and moves down to
    // it, so the 256 levels are built without recursion. They are built in memory because
    // boost::json::parse stops at 32 levels by default.
    Value* at = &deep;
    for (int i = 0; i < 256; ++i)
        at = &(at->as_object()["x"] = host::Object());
    Value dictionary = boost::json::parse(kOneTap);
    // The deep value goes into the event under a key the conversion does not read, so the tap must
    // still come out as the only event.
    dictionary.at("hapticEvents").at(0).as_object()["junk"] = std::move(deep);
    auto pattern = HapticPatternObject(std::move(dictionary)).makePattern();
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->events().size(), 1u);
}

} // namespace
