// The trace: one parseable line per change, read back from the stream it
// was written to.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "CHHapticEngine.h"
#include "HapticRecordingOutput.h"
#include "HapticTraceOutput.h"

namespace {

std::vector<std::string> readLines(std::FILE* file)
{
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, file))
        lines.emplace_back(buffer);
    return lines;
}

TEST(HapticTraceOutput, LineRoundTrips)
{
    HapticChange change{HapticChange::Kind::End, std::chrono::steady_clock::time_point(std::chrono::microseconds(81234567)),
                        42, "HapticContinuous", 0.8f, 0.25f, 0.5};
    std::string line = HapticTraceOutput::formatLine("device", change);
    EXPECT_EQ(line, "haptics source=device t=81234.567 end event=42 type=HapticContinuous intensity=0.800 "
                    "sharpness=0.250 duration=0.500\n");
    auto parsed = HapticTraceOutput::parseLine(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->source, "device");
    EXPECT_DOUBLE_EQ(parsed->timeMs, 81234.567);
    EXPECT_EQ(parsed->kind, HapticChange::Kind::End);
    EXPECT_EQ(parsed->eventId, 42u);
    EXPECT_EQ(parsed->eventType, "HapticContinuous");
    EXPECT_FLOAT_EQ(parsed->intensity, 0.8f);
    EXPECT_FLOAT_EQ(parsed->sharpness, 0.25f);
    EXPECT_DOUBLE_EQ(parsed->duration, 0.5);
}

TEST(HapticTraceOutput, LongTypesAreWrittenWhole)
{
    HapticChange change{HapticChange::Kind::Start, {}, 1, std::string(500, 'x'), 1, 1, 1};
    auto parsed = HapticTraceOutput::parseLine(HapticTraceOutput::formatLine("device", change));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->eventType, change.eventType);
    EXPECT_DOUBLE_EQ(parsed->duration, 1);
}

TEST(HapticTraceOutput, OtherLinesAreNotTraceLines)
{
    for (const char* line : {"", "hello", "haptics", "haptics source=x t=abc start event=1 type=T",
                             "haptics source=x t=1 start type=T", "[host] haptics source=x t=1 start event=1 type=T"})
        EXPECT_FALSE(HapticTraceOutput::parseLine(line)) << line;
}

// Writes the trace and tells the test when a change has been written.
struct TracedRecording : HapticOutput {
    TracedRecording(std::FILE* file) : trace("test", file) {}
    void apply(const HapticChange& change) override
    {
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
    auto pattern = CHHapticPattern::initWithEvents(
        {CHHapticEvent("HapticContinuous", {{"HapticSharpness", 0.2f}}, 0.05, 0.1),
         CHHapticEvent("HapticTransient", {{"HapticIntensity", 0.5f}}, 0, 0)},
        {}, nullptr);
    auto player = engine->createPlayerWithPattern(pattern, nullptr);
    ASSERT_TRUE(player->startAtTime(0, nullptr));
    clock->advance(1);
    ASSERT_EQ(output->recording.changes().size(), 4u);
    engine.reset();

    auto lines = readLines(file);
    std::fclose(file);
    std::vector<HapticTraceLine> parsed;
    for (const auto& l : lines) {
        auto p = HapticTraceOutput::parseLine(l);
        ASSERT_TRUE(p) << l;
        parsed.push_back(*p);
    }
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
    EXPECT_NEAR(parsed[3].timeMs - parsed[2].timeMs, 100.0, 1e-3); // scheduled times
    EXPECT_FLOAT_EQ(parsed[3].intensity, 1.0f); // the default
    EXPECT_FLOAT_EQ(parsed[3].sharpness, 0.2f);
}

} // namespace
