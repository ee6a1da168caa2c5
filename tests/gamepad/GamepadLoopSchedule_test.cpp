// When the gamepad loop restarts: a table of steps, each a wake-up at a time
// and what the schedule then answers.
#include <gtest/gtest.h>

#include "GamepadLoopSchedule.h"

using namespace std::chrono_literals;

namespace {

using TimePoint = GamepadLoopSchedule::TimePoint;
// Each step time is an offset from this point, and the steps pass their times in, so the table
// runs without waiting on a real clock.
const TimePoint t0 = TimePoint{} + 1h;

// One row of a table: the call to make, then the state the schedule must show after it. Fields
// that belong to another kind of step are left at an idle value, such as {} for the period of a
// Wake.
struct Step {
    const char* label;
    enum { Begin, End, Wake } what;
    std::chrono::microseconds at;     // since t0; for Begin, the start
    std::chrono::microseconds period; // for Begin
    bool restart;                     // for Wake
    // Checked after every kind of step, so it also fixes what running() must answer: a time means
    // running, nothing means stopped.
    std::optional<std::chrono::microseconds> next; // since t0; nothing: no wake-up
};

// Plays the steps in order on one schedule, so each row depends on the state left by those before
// it.
void run(const std::vector<Step>& steps)
{
    GamepadLoopSchedule schedule;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.label);
        switch (s.what) {
        case Step::Begin: schedule.begin(t0 + s.at, s.period); break;
        case Step::End: schedule.end(); break;
        case Step::Wake: EXPECT_EQ(schedule.advance(t0 + s.at), s.restart); break;
        }
        std::optional<TimePoint> next;
        if (s.next)
            next = t0 + *s.next;
        EXPECT_EQ(schedule.nextWakeUp(), next);
        EXPECT_EQ(schedule.running(), s.next.has_value());
    }
}

} // namespace

TEST(GamepadLoopSchedule, RestartsOnTheCadenceOfTheStart)
{
    // Due times stay multiples of 120 ms from the start. The wake-up at 250 ms answers the one due
    // at 240 and leaves 360, not 370. At 610 ms the times 360, 480 and 600 have all passed, yet
    // there is one restart and the next is 720. A wake-up exactly at 840 uses that time up, so the
    // next is 960.
    run({
        {"nothing before a loop", Step::Wake, 0ms, {}, false, std::nullopt},
        {"a loop of 120 ms", Step::Begin, 0ms, 120ms, false, 120ms},
        {"early: nothing", Step::Wake, 119ms, {}, false, 120ms},
        {"due", Step::Wake, 120ms, {}, true, 240ms},
        {"a little late: the cadence is kept", Step::Wake, 250ms, {}, true, 360ms},
        {"stale: nothing", Step::Wake, 250ms, {}, false, 360ms},
        {"two periods late: once, on the cadence", Step::Wake, 610ms, {}, true, 720ms},
        {"exactly on a later due time", Step::Wake, 840ms, {}, true, 960ms},
    });
}

TEST(GamepadLoopSchedule, EndingAndBeginningAgain)
{
    // The second loop starts at 70 ms with a period of 30 ms, so it is due at 100 ms; nothing of
    // the first loop's 50 ms cadence carries over.
    run({
        {"a loop", Step::Begin, 0ms, 50ms, false, 50ms},
        {"ended", Step::End, 0ms, {}, false, std::nullopt},
        {"a wake-up of the ended loop", Step::Wake, 50ms, {}, false, std::nullopt},
        {"a new loop counts from its own start", Step::Begin, 70ms, 30ms, false, 100ms},
        {"the earlier loop's next time: nothing", Step::Wake, 99ms, {}, false, 100ms},
        {"due", Step::Wake, 100ms, {}, true, 130ms},
    });
}

TEST(GamepadLoopSchedule, ATinyPeriodCountsAsTheMinimum)
{
    // Periods of 1 us and 0 us both give a next time of 100 us. The second Begin comes without an
    // End, so it also shows that beginning replaces the running loop.
    run({
        {"a period of 1 us", Step::Begin, 0ms, 1us, false, 100us},
        {"a zero period", Step::Begin, 0ms, 0us, false, 100us},
        {"due", Step::Wake, 100us, {}, true, 200us},
    });
}
