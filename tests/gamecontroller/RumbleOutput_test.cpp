// The rumble mapping: how felt events become the two motors' levels. The
// device here records what the output asks of it; the SDL side is covered
// in GCController_test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <vector>

#include "ControllerDevice.h"
#include "HapticRecordingOutput.h"
#include "HapticTraceOutput.h"
#include "RumbleOutput.h"

namespace {

struct RecordingDevice : ControllerDevice {
    void setVibration(float low, float high) override
    {
        std::lock_guard lock(mutex);
        levels.push_back({low, high});
    }
    std::mutex mutex;
    std::vector<MotorLevels> levels;
};

HapticChange change(HapticChange::Kind kind, std::uint64_t id, float intensity, float sharpness,
                    const char* type = "HapticContinuous")
{
    HapticChange c;
    c.kind = kind;
    c.time = std::chrono::steady_clock::now();
    c.eventId = id;
    c.eventType = type;
    c.intensity = intensity;
    c.sharpness = sharpness;
    return c;
}

} // namespace

TEST(RumbleOutput, SharpnessSplitsIntensityBetweenTheMotors)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float intensity, sharpness;
        MotorLevels expected;
    };
    const Case cases[] = {
        {1, 0, {1, 0}},         // dull: heavy motor only
        {1, 1, {0, 1}},         // sharp: light motor only
        {1, 0.5f, {1, 1}},      // middle: both, full
        {0.5f, 0.25f, {0.5f, 0.25f}},
        {0.8f, 0.75f, {0.4f, 0.8f}},
        {0, 0.3f, {0, 0}},      // no intensity, nothing felt
        {2, -1, {1, 0}},        // out of range is clamped
        {nan, 0.5f, {0, 0}},    // not a number is nothing
        {1, nan, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "intensity " << c.intensity << " sharpness " << c.sharpness);
        auto l = RumbleOutput::levelsFor(c.intensity, c.sharpness);
        EXPECT_FLOAT_EQ(l.low, c.expected.low);
        EXPECT_FLOAT_EQ(l.high, c.expected.high);
    }
}

namespace {
// Overlapping events, an audio event among them and an end of nothing.
void playOverlapping(RumbleOutput& output)
{
    output.apply(change(HapticChange::Kind::Start, 1, 1, 0));      // low 1
    output.apply(change(HapticChange::Kind::Start, 2, 0.5f, 1));   // high 0.5
    output.apply(change(HapticChange::Kind::Start, 3, 0.2f, 0));   // weaker than event 1: no change
    output.apply(change(HapticChange::Kind::End, 1, 1, 0));        // event 3 still holds low at 0.2
    output.apply(change(HapticChange::Kind::Start, 4, 1, 0.5f, "AudioContinuous")); // heard, not felt
    output.apply(change(HapticChange::Kind::End, 3, 0.2f, 0));
    output.apply(change(HapticChange::Kind::End, 2, 0.5f, 1));
    output.apply(change(HapticChange::Kind::End, 7, 1, 1));        // unknown end: nothing changes
}
} // namespace

TEST(RumbleOutput, OverlappingEventsTakeTheStrongestLevelPerMotorAndEndInSilence)
{
    auto device = std::make_shared<RecordingDevice>();
    {
        RumbleOutput output(device);
        playOverlapping(output);
    }
    const std::vector<MotorLevels> expected = {{1, 0}, {1, 0.5f}, {0.2f, 0.5f}, {0, 0.5f}, {0, 0}};
    EXPECT_EQ(device->levels, expected);
}

// The trace has a line for every felt change, also one that leaves the
// motors as they were, each with the levels they are left at; the felt
// record gets the same changes. Audio reaches neither.
TEST(RumbleOutput, WatchersSeeEveryFeltChangeWithTheLevelsItLeaves)
{
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    auto felt = std::make_shared<HapticRecordingOutput>();
    {
        RumbleOutput output(std::make_shared<RecordingDevice>(),
                            {std::make_shared<HapticTraceOutput>("controller4", file), felt});
        playOverlapping(output);
    }
    struct Line {
        std::uint64_t event;
        HapticChange::Kind kind;
        float heavy, light;
    };
    using K = HapticChange::Kind;
    const Line expected[] = {{1, K::Start, 1, 0},    {2, K::Start, 1, 0.5f}, {3, K::Start, 1, 0.5f},
                             {1, K::End, 0.2f, 0.5f}, {3, K::End, 0, 0.5f},  {2, K::End, 0, 0},
                             {7, K::End, 0, 0}};
    std::rewind(file);
    std::vector<HapticTraceLine> lines;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file)) {
        auto parsed = HapticTraceOutput::parseLine(buffer);
        ASSERT_TRUE(parsed) << buffer;
        lines.push_back(*parsed);
    }
    std::fclose(file);
    auto changes = felt->changes();
    ASSERT_EQ(lines.size(), std::size(expected));
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].source, "controller4");
        EXPECT_EQ(lines[i].eventId, expected[i].event);
        EXPECT_EQ(lines[i].kind, expected[i].kind);
        EXPECT_EQ(lines[i].heavy, expected[i].heavy);
        EXPECT_EQ(lines[i].light, expected[i].light);
        EXPECT_EQ(changes[i].eventId, expected[i].event);
        EXPECT_EQ(changes[i].kind, expected[i].kind);
    }
}

TEST(RumbleOutput, ReleasingTheOutputMidEventSilencesTheMotors)
{
    auto device = std::make_shared<RecordingDevice>();
    {
        RumbleOutput output(device);
        output.apply(change(HapticChange::Kind::Start, 1, 1, 1));
    }
    const std::vector<MotorLevels> expected = {{0, 1}, {0, 0}};
    EXPECT_EQ(device->levels, expected);
}
