// The scheduler alone, with times handed in: what is felt at each moment,
// when it wants waking next, and how a loop survives a stall.
#include <gtest/gtest.h>

#include "HapticScheduler.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = HapticScheduler::TimePoint;

TimePoint::duration seconds(double s)
{
    return std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(s));
}

std::shared_ptr<const CHHapticPattern> pattern(std::vector<CHHapticEvent> events)
{
    NSError error;
    auto p = CHHapticPattern::initWithEvents(std::move(events), {}, &error);
    EXPECT_NE(p, nullptr) << error.localizedDescription();
    return p;
}

CHHapticEvent event(const char* type, double time, double duration, float intensity)
{
    return CHHapticEvent(type, {{"HapticIntensity", intensity}}, time, duration);
}

TEST(HapticScheduler, FeltAndNextWakeUpFollowTheEdges)
{
    HapticScheduler scheduler;
    const TimePoint t0 = TimePoint{} + 1h;
    auto id = scheduler.addPlayer(pattern({event("HapticContinuous", 0.1, 0.2, 0.4f), event("HapticTransient", 0.15, 0, 0.9f)}));
    HapticScheduler::Changes out;
    EXPECT_FALSE(scheduler.nextWakeUp()); // idle players want nothing
    scheduler.start(id, t0, t0, out);

    struct Step {
        double t;                        // seconds after t0
        std::vector<float> felt;         // intensities felt after advance(t)
        std::optional<double> nextWake;  // seconds after t0
    };
    const Step steps[] = {
        {0, {}, 0.1},
        {0.12, {0.4f}, 0.15},
        {0.15, {0.4f, 0.9f}, 0.175},   // a tap lasts 25 ms
        {0.2, {0.4f}, 0.3},
        {0.3, {}, std::nullopt},       // one-shot: over
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.t);
        scheduler.advance(t0 + seconds(step.t), out);
        std::vector<float> felt;
        for (const auto& c : scheduler.felt())
            felt.push_back(c.intensity);
        EXPECT_EQ(felt, step.felt);
        auto next = scheduler.nextWakeUp();
        ASSERT_EQ(next.has_value(), step.nextWake.has_value());
        if (next) {
            EXPECT_NEAR(std::chrono::duration<double>(*next - t0).count(), *step.nextWake, 1e-9);
        }
    }
    EXPECT_EQ(scheduler.state(id), HapticScheduler::PlayerState::Ended);
    ASSERT_EQ(out.size(), 4u);
    // Stamped with when each change was due, not when advance ran.
    EXPECT_EQ(out[0].time, t0 + seconds(0.1));
    EXPECT_EQ(out[3].time, t0 + seconds(0.3));
}

// Whatever order a pattern lists its events in, they play in time order, and
// at one instant ends come before starts (but an event's own end after its
// start): a long event listed first ends after shorter ones listed later.
// (Only events that start together keep their list order.)
TEST(HapticScheduler, EventsPlayInTimeOrderWhateverTheirListOrder)
{
    const std::vector<CHHapticEvent> inOrder = {
        event("HapticContinuous", 0, 0.5, 0.1f),  // ends last
        event("HapticContinuous", 0.1, 0.1, 0.2f), // ends as the next one starts
        event("HapticContinuous", 0.2, 0.1, 0.3f),
        event("HapticTransient", 0.22, 0, 0.4f),
        event("HapticContinuous", 0.25, 0, 0.5f), // zero length: its own end follows its start
        event("HapticContinuous", 0.3, 0.05, 0.6f),
    };
    auto played = [](std::vector<CHHapticEvent> events) {
        HapticScheduler scheduler;
        const TimePoint t0 = TimePoint{} + 1h;
        auto id = scheduler.addPlayer(pattern(std::move(events)));
        HapticScheduler::Changes out;
        scheduler.start(id, t0, t0, out);
        scheduler.advance(t0 + seconds(1), out);
        std::vector<std::pair<bool, float>> changes; // start?, which event (by intensity)
        for (const auto& c : out)
            changes.emplace_back(c.kind == HapticChange::Kind::Start, c.intensity);
        return changes;
    };
    const auto expected = played(inOrder);
    ASSERT_EQ(expected.size(), 2 * inOrder.size());
    EXPECT_EQ(expected.front(), std::make_pair(true, 0.1f));
    EXPECT_EQ(expected.back(), std::make_pair(false, 0.1f));
    std::vector<CHHapticEvent> reversed(inOrder.rbegin(), inOrder.rend());
    std::vector<CHHapticEvent> rotated(inOrder.begin() + 3, inOrder.end());
    rotated.insert(rotated.end(), inOrder.begin(), inOrder.begin() + 3);
    EXPECT_EQ(played(reversed), expected);
    EXPECT_EQ(played(rotated), expected);
}

TEST(HapticScheduler, ALoopAfterAStallSkipsWholeIterations)
{
    HapticScheduler scheduler;
    const TimePoint t0 = TimePoint{} + 1h;
    auto id = scheduler.addPlayer(pattern({event("HapticContinuous", 0, 0.1, 1)}));
    scheduler.setLoopEnabled(id, true);
    HapticScheduler::Changes out;
    scheduler.start(id, t0, t0, out);
    scheduler.advance(t0 + seconds(0.55), out); // woken late, by four iterations
    ASSERT_EQ(out.size(), 3u); // iteration 0, then straight to the one at 0.5
    EXPECT_EQ(out[2].kind, HapticChange::Kind::Start);
    EXPECT_EQ(out[2].time, t0 + seconds(0.5));
    EXPECT_EQ(scheduler.nextWakeUp(), t0 + seconds(0.5) + seconds(0.1));
}

TEST(HapticScheduler, AnEmptyLoopNeverWantsWaking)
{
    HapticScheduler scheduler;
    const TimePoint t0 = TimePoint{} + 1h;
    auto id = scheduler.addPlayer(pattern({}));
    scheduler.setLoopEnabled(id, true);
    HapticScheduler::Changes out;
    scheduler.start(id, t0, t0, out);
    scheduler.advance(t0, out);
    EXPECT_FALSE(scheduler.nextWakeUp());
    EXPECT_TRUE(out.empty());
}

} // namespace
