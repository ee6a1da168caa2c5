// The pattern request: what it accepts and what it refuses, and why.
#include <gtest/gtest.h>

#include "CHHapticErrors.h"
#include "CHHapticPattern.h"

namespace {

// Builds events and patterns and checks both the answer and the explanation that comes with it.
// initWithEvents returns null with one error, while refusalsOf lists every fault of a single
// event; the tests hold the first of that list to the error the request gives. This helper fills
// in time 0 and duration 0.1, which are both accepted, so a case spells out only what it wants to
// be wrong.
CHHapticEvent event(std::string type, CHHapticEventParameters parameters = {}, double time = 0,
                    double duration = 0.1)
{
    return CHHapticEvent(std::move(type), std::move(parameters), time, duration);
}

// Several cases share a code, such as an intensity too high and a pitch too low, so mentions
// checks that the message names the right culprit.
struct RefusalCase {
    const char* name;
    std::vector<CHHapticEvent> events;
    CHHapticErrorCode code;
    const char* mentions; // part of the error's description
};

class PatternRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PatternRefusal, RefusesWithReason)
{
    const auto& c = GetParam();
    NSError error;
    EXPECT_EQ(CHHapticPattern::initWithEvents(c.events, {}, &error), nullptr);
    EXPECT_EQ(error.domain, kCHHapticErrorDomain);
    EXPECT_EQ(error.code, static_cast<long>(c.code));
    EXPECT_NE(error.localizedDescription().find(c.mentions), std::string::npos) << error.localizedDescription();
}

// NaN is neither below nor above a limit, so a check that only looks for values outside the range
// would let it through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Messages count events from 0, so the bad second event in UnknownType is event 1. The function at
// the end turns the case name into the test's name, which gtest needs to be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternRefusal,
    testing::Values(
        RefusalCase{"UnknownType", {event("HapticTransient"), event("Buzz")}, CHHapticErrorCode::InvalidEventType, "\"Buzz\" in event 1"},
        RefusalCase{"CustomAudioNotOffered", {event("AudioCustom")}, CHHapticErrorCode::InvalidEventType, "AudioCustom"},
        RefusalCase{"UnknownParameter", {event("HapticContinuous", {{"HapticLoudness", 0.5f}})}, CHHapticErrorCode::InvalidParameterType, "HapticLoudness"},
        RefusalCase{"IntensityAboveOne", {event("HapticContinuous", {{"HapticIntensity", 1.5f}})}, CHHapticErrorCode::InvalidParameterValue, "HapticIntensity"},
        RefusalCase{"SharpnessBelowZero", {event("HapticTransient", {{"HapticSharpness", -0.1f}})}, CHHapticErrorCode::InvalidParameterValue, "outside 0...1"},
        RefusalCase{"PitchBelowMinusOne", {event("AudioContinuous", {{"AudioPitch", -1.5f}})}, CHHapticErrorCode::InvalidParameterValue, "AudioPitch"},
        RefusalCase{"InfiniteValue", {event("HapticTransient", {{"HapticIntensity", kInf}})}, CHHapticErrorCode::InvalidParameterValue, "HapticIntensity"},
        RefusalCase{"NegativeTime", {event("HapticTransient", {}, -1)}, CHHapticErrorCode::InvalidEventTime, "event 0"},
        RefusalCase{"HugeTime", {event("HapticTransient", {}, 1e300)}, CHHapticErrorCode::InvalidEventTime, "outside"},
        RefusalCase{"NaNTime", {event("HapticTransient", {}, kNaN)}, CHHapticErrorCode::InvalidEventTime, "event 0"},
        RefusalCase{"NegativeDuration", {event("HapticContinuous", {}, 0, -0.5)}, CHHapticErrorCode::InvalidEventDuration, "event 0"},
        RefusalCase{"LongContinuous", {event("HapticContinuous", {}, 0, 31)}, CHHapticErrorCode::InvalidEventDuration, "longer than"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every reason an event has, in order; the first is the one the pattern
// request gives. One fault is one reason: a duration out of range is not
// also too long, an unknown type is not held to the continuous limit.
TEST(CHHapticPattern, RefusalsOfAnEventAreAllListedFirstOneAsTheRequestGivesIt)
{
    using Code = CHHapticErrorCode;
    struct Case {
        const char* name;
        CHHapticEvent event;
        std::vector<Code> codes;
    };
    // Reasons come in a fixed order: type, time, duration, then the parameters. Everything breaks
    // all of them at once and gets five, its unknown parameter before the bad value. TwoValues
    // shows that each bad parameter gets a reason of its own, even with the same code.
    const Case cases[] = {
        {"Clean", event("HapticContinuous", {{"HapticIntensity", 1}}), {}},
        {"TwoValues", event("HapticContinuous", {{"HapticIntensity", 1.5f}, {"HapticSharpness", -0.2f}}),
         {Code::InvalidParameterValue, Code::InvalidParameterValue}},
        {"Everything", event("Buzz", {{"Loudness", 1}, {"HapticIntensity", 2}}, -1, -1),
         {Code::InvalidEventType, Code::InvalidEventTime, Code::InvalidEventDuration, Code::InvalidParameterType,
          Code::InvalidParameterValue}},
        {"DurationPastTheLimitOnce", event("HapticContinuous", {}, 0, 4000), {Code::InvalidEventDuration}},
        {"UnknownTypeNotHeldToTheContinuousLimit", event("Buzz", {}, 0, 31), {Code::InvalidEventType}},
        {"LongContinuousAndTime", event("HapticContinuous", {}, 5000, 31),
         {Code::InvalidEventTime, Code::InvalidEventDuration}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller supplies the label, and it has to appear in each message. The request below
        // numbers its events itself, which is why only the codes are compared with it and not the
        // texts.
        auto all = CHHapticPattern::refusalsOf(c.event, "event 4");
        std::vector<Code> codes;
        for (const auto& error : all) {
            codes.push_back(static_cast<Code>(error.code));
            EXPECT_NE(error.localizedDescription().find("event 4"), std::string::npos) << error.localizedDescription();
        }
        EXPECT_EQ(codes, c.codes);
        NSError first;
        bool taken = CHHapticPattern::initWithEvents({c.event}, {}, &first) != nullptr;
        // A pattern is made exactly when the list is empty, so refusalsOf can tell beforehand
        // whether an event will be taken.
        EXPECT_EQ(taken, all.empty());
        if (!all.empty()) {
            EXPECT_EQ(all[0].code, first.code);
        }
    }
    // Both refusals have the same code, so only the value and the parameter name in the text show
    // that they follow the order of the parameters.
    auto two = CHHapticPattern::refusalsOf(
        event("HapticContinuous", {{"HapticIntensity", 1.5f}, {"HapticSharpness", -0.2f}}), "event 0");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0].localizedDescription().find("Value 1.5 of HapticIntensity"), std::string::npos);
    EXPECT_NE(two[1].localizedDescription().find("Value -0.2 of HapticSharpness"), std::string::npos);
}

// A name from a file or script stays one line in a message, and a long one
// is cut on a character boundary.
TEST(CHHapticPattern, NamesInRefusalsAreEscapedAndCutWhole)
{
    struct Case {
        std::string type;
        std::string quoted;
    };
    const std::string accents(40, 'x');
    const Case cases[] = {
        {"Buzz", "\"Buzz\""},
        {"a\nb\"c\\d\x7f", "\"a\\u000ab\\\"c\\\\d\\u007f\""},
        // 63 ASCII bytes and then a two-byte character that would straddle the cut.
        {std::string(63, 'y') + "\u00e9" + accents, "\"" + std::string(63, 'y') + "\u2026\" (105 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto refusals = CHHapticPattern::refusalsOf(event(c.type, {}), "event 0");
        ASSERT_FALSE(refusals.empty());
        const std::string message = refusals[0].localizedDescription();
        EXPECT_NE(message.find("Unknown event type " + c.quoted), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
}

// The event is valid by itself, so the refusal can only come from the second argument.
TEST(CHHapticPattern, RefusesDynamicParameters)
{
    NSError error;
    EXPECT_EQ(CHHapticPattern::initWithEvents({event("HapticTransient")}, {{"HapticIntensityControl", 0.5f, 0}}, &error),
              nullptr);
    EXPECT_EQ(error.code, static_cast<long>(CHHapticErrorCode::Unsupported));
}

// The duration is the latest end among the events, whatever their order: the continuous one ends
// at 0.5 + 1.0 = 1.5, the audio one at 0, and the tap at 2.0 plus the fixed tap length, its 99
// ignored. Zero durations and an AttackTime of -1 are accepted.
TEST(CHHapticPattern, AcceptsKnownEventsAndMeasuresDuration)
{
    NSError error;
    auto pattern = CHHapticPattern::initWithEvents(
        {event("HapticContinuous", {{"HapticIntensity", 0}, {"HapticSharpness", 1}, {"AttackTime", -1}}, 0.5, 1.0),
         event("HapticTransient", {}, 2.0, 99), // a tap's own duration is not what is felt
         event("AudioContinuous", {{"AudioPan", 1}}, 0, 0)},
        {}, &error);
    ASSERT_NE(pattern, nullptr) << error.localizedDescription();
    EXPECT_EQ(pattern->events().size(), 3u);
    EXPECT_DOUBLE_EQ(pattern->duration(), 2.0 + kTransientDuration);

    // A pattern without events is valid and has length 0; it is not a refusal.
    auto empty = CHHapticPattern::initWithEvents({}, {}, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->duration(), 0);
}

} // namespace
