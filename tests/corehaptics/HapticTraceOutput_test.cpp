// The trace: one parseable line per change, read back from the stream it
// was written to.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <vector>

#include "CHHapticEngine.h"
#include "HapticRecordingOutput.h"
#include "HapticTraceOutput.h"

namespace {

std::vector<std::string> readLines(std::FILE* file)
{
    // Moving to the start is also what C requires between writing to a stream and reading from it.
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[1024];
    // Each line keeps its newline; one longer than 1023 characters would come back in pieces.
    while (std::fgets(buffer, sizeof buffer, file))
        lines.emplace_back(buffer);
    return lines;
}

TEST(HapticTraceOutput, LinesRoundTrip)
{
    // 81234567 microseconds is 81234.567 ms, so the three decimals written lose nothing.
    const auto t = std::chrono::steady_clock::time_point(std::chrono::microseconds(81234567));
    struct Case {
        const char* source;
        HapticChange change;
        std::optional<HapticTraceMotors> motors;
        const char* line;
        // Kept apart from the motors given, since writing can change them: 1.5 comes back as 1 and
        // NaN as 0.
        std::optional<float> heavy, light; // as read back
    };
    const Case cases[] = {
        {"device", {HapticChange::Kind::End, t, 42, "HapticContinuous", 0.8f, 0.25f, 0.5}, std::nullopt,
         "haptics source=device t=81234.567 end event=42 type=HapticContinuous intensity=0.800 sharpness=0.250 duration=0.500\n",
         std::nullopt, std::nullopt},
        {"controller3", {HapticChange::Kind::Start, t, 7, "HapticContinuous", 0.8f, 0.25f, 0.1}, HapticTraceMotors{0.8f, 0.4f},
         "haptics source=controller3 t=81234.567 start event=7 type=HapticContinuous intensity=0.800 sharpness=0.250 "
         "duration=0.100 heavy=0.800 light=0.400\n",
         0.8f, 0.4f},
        // Silence after the last event; levels outside 0...1 are written as the motors hold them.
        {"controller12", {HapticChange::Kind::End, t, 8, "HapticTransient", 1, 1, 0.025}, HapticTraceMotors{0, 0},
         "haptics source=controller12 t=81234.567 end event=8 type=HapticTransient intensity=1.000 sharpness=1.000 "
         "duration=0.025 heavy=0.000 light=0.000\n",
         0.0f, 0.0f},
        {"controller1", {HapticChange::Kind::Start, t, 9, "HapticTransient", 1, 0.5f, 0.025},
         HapticTraceMotors{1.5f, std::numeric_limits<float>::quiet_NaN()},
         "haptics source=controller1 t=81234.567 start event=9 type=HapticTransient intensity=1.000 sharpness=0.500 "
         "duration=0.025 heavy=1.000 light=0.000\n",
         1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Checked in both directions: the exact text first, then the fields parsed from that same
        // text.
        std::string line = HapticTraceOutput::formatLine(c.source, c.change, c.motors);
        EXPECT_EQ(line, c.line);
        auto parsed = HapticTraceOutput::parseLine(line);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->source, c.source);
        EXPECT_DOUBLE_EQ(parsed->timeMs, 81234.567);
        EXPECT_EQ(parsed->kind, c.change.kind);
        EXPECT_EQ(parsed->eventId, c.change.eventId);
        EXPECT_EQ(parsed->eventType, c.change.eventType);
        EXPECT_FLOAT_EQ(parsed->intensity, c.change.intensity);
        EXPECT_FLOAT_EQ(parsed->sharpness, c.change.sharpness);
        EXPECT_DOUBLE_EQ(parsed->duration, c.change.duration);
        // Compared as optionals, so a line without levels (empty) differs from one whose motors
        // are silent (0).
        EXPECT_EQ(parsed->heavy, c.heavy);
        EXPECT_EQ(parsed->light, c.light);
    }
    // A line of an older build, and one whose levels are not numbers: still a
    // trace line, without levels.
    for (const char* line : {"haptics source=device t=5132665.491 start event=1 type=HapticTransient intensity=1.000 "
                             "sharpness=0.800 duration=0.025",
                             "haptics source=controller1 t=1 start event=1 type=T heavy=x light="}) {
        // A level that cannot be read is dropped alone, not with its line. The second line also
        // lacks intensity, sharpness and duration and still parses.
        auto parsed = HapticTraceOutput::parseLine(line);
        ASSERT_TRUE(parsed) << line;
        EXPECT_FALSE(parsed->heavy) << line;
        EXPECT_FALSE(parsed->light) << line;
    }
}

// An output made without a stream writes where the process's trace goes at
// each line: nowhere until it is turned on.
TEST(HapticTraceOutput, OutputsWithoutAStreamFollowTheProcessTrace)
{
    // The process trace is shared by all tests in the program, so this one needs it off at the
    // start and turns it off again before it ends.
    ASSERT_EQ(HapticTraceOutput::processTrace(), nullptr) << "a test program starts with the trace off";
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // One output serves all three changes, which shows that the destination is looked up at each
    // write and not fixed at construction. Only event 2 falls while the trace is on.
    HapticTraceOutput follows("controller5");
    HapticChange change{HapticChange::Kind::Start, {}, 1, "HapticTransient", 1, 0.5f, 0.025};
    follows.apply(change);
    HapticTraceOutput::setProcessTrace(file);
    change.eventId = 2;
    follows.write(change, HapticTraceMotors{1, 1});
    // Must come before the file is closed below, or the process trace would still point at a
    // closed stream.
    HapticTraceOutput::setProcessTrace(nullptr);
    change.eventId = 3;
    follows.apply(change);

    auto lines = readLines(file);
    std::fclose(file);
    // Events 1 and 3 left no line, neither written late nor held back.
    ASSERT_EQ(lines.size(), 1u);
    auto parsed = HapticTraceOutput::parseLine(lines[0]);
    ASSERT_TRUE(parsed) << lines[0];
    EXPECT_EQ(parsed->source, "controller5");
    EXPECT_EQ(parsed->eventId, 2u);
    EXPECT_EQ(parsed->heavy, 1.0f);
}

TEST(HapticTraceOutput, LongTypesAreWrittenWhole)
{
    // A type of 500 characters makes the line far longer than usual. The duration stands after the
    // type, so reading it back shows that the end of the line was not cut off.
    HapticChange change{HapticChange::Kind::Start, {}, 1, std::string(500, 'x'), 1, 1, 1};
    auto parsed = HapticTraceOutput::parseLine(HapticTraceOutput::formatLine("device", change));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->eventType, change.eventType);
    EXPECT_DOUBLE_EQ(parsed->duration, 1);
}

TEST(HapticTraceOutput, OtherLinesAreNotTraceLines)
{
    // Each of the later lines breaks one thing: a bare first word, a time that is not a number, a
    // missing event id, and text in front of the first word.
    for (const char* line : {"", "hello", "haptics", "haptics source=x t=abc start event=1 type=T",
                             "haptics source=x t=1 start type=T", "[host] haptics source=x t=1 start event=1 type=T"})
        EXPECT_FALSE(HapticTraceOutput::parseLine(line)) << line;
}

// Writes the trace and tells the test when a change has been written.
struct TracedRecording : HapticOutput {
    TracedRecording(std::FILE* file) : trace("test", file) {}
    void apply(const HapticChange& change) override
    {
        // The line is written before the change is recorded, so whoever sees the recorded change
        // can count on its line having been written.
        trace.apply(change);
        recording.apply(change);
    }
    HapticTraceOutput trace;
    HapticRecordingOutput recording;
};

TEST(HapticTraceOutput, EnginePlaybackIsTracedInTimeOrder)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto output = std::make_shared<TracedRecording>(file);
    auto clock = std::make_shared<ManualHapticClock>();
    auto engine = CHHapticEngine::engineWithOutput(output, nullptr, {.clock = clock});
    ASSERT_TRUE(engine->startAndReturnError(nullptr));
    // The events are listed against their time order, and each leaves out one parameter, so the
    // trace must show both the sorting and the defaults.
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent("HapticContinuous", {{"HapticSharpness", 0.2f}}, 0.05, 0.1),
         CHHapticEvent("HapticTransient", {{"HapticIntensity", 0.5f}}, 0, 0)},
        {}, nullptr);
    auto player = engine->createPlayerWithPattern(pattern, nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    // One second goes well past the last end, at 0.05 + 0.1 = 0.15 s, so both events start and end
    // within this step.
    clock->advance(1);
    // Two events give a start and an end each. Checked on the recording first, so a playback fault
    // is told apart from a trace fault.
    ASSERT_EQ(output->recording.changes().size(), 4u);
    // The engine is let go before the file is read and closed, as the output still holds the
    // stream and must not write to it afterwards.
    engine.reset();

    auto lines = readLines(file);
    std::fclose(file);
    std::vector<HapticTraceLine> parsed;
    for (const auto& l : lines) {
        auto p = HapticTraceOutput::parseLine(l);
        ASSERT_TRUE(p) << l;
        parsed.push_back(*p);
    }
    // The four changes are due at 0, 25, 50 and 150 ms, because a tap lasts 25 ms; the tap is
    // therefore over before the continuous event starts.
    ASSERT_EQ(parsed.size(), 4u);
    for (std::size_t i = 1; i < parsed.size(); ++i)
        EXPECT_LE(parsed[i - 1].timeMs, parsed[i].timeMs);
    // The tap (at 0) first, then the continuous event (at 0.05 s for 0.1 s).
    EXPECT_EQ(parsed[0].eventType, "HapticTransient");
    EXPECT_EQ(parsed[0].kind, HapticChange::Kind::Start);
    EXPECT_FLOAT_EQ(parsed[0].intensity, 0.5f);
    EXPECT_FLOAT_EQ(parsed[0].sharpness, 0.5f); // the default
    EXPECT_EQ(parsed[2].eventType, "HapticContinuous");
    EXPECT_EQ(parsed[3].kind, HapticChange::Kind::End);
    EXPECT_EQ(parsed[2].eventId, parsed[3].eventId);
    // 150 - 50 = 100 ms, although the clock moved in a single step of one second. The tolerance
    // matches the three decimals of a written time.
    EXPECT_NEAR(parsed[3].timeMs - parsed[2].timeMs, 100.0, 1e-3); // scheduled times
    EXPECT_FLOAT_EQ(parsed[3].intensity, 1.0f); // the default
    EXPECT_FLOAT_EQ(parsed[3].sharpness, 0.2f);
}

} // namespace
