#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "ManualHostClock.h"
#include "NSTimer.h"
#include "RunLoop.h"

using namespace std::chrono_literals;

TEST(RunLoop, PostedTasksRunInOrderOnTheMainThread)
{
    std::vector<int> seen;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            DispatchQueue::main().async([&, i] {
                EXPECT_TRUE(RunLoop::isMainThread());
                seen.push_back(i);
            });
    });
    poster.join();
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return seen.size() == 100; }, 2s));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
}

namespace {

// The main loop on a clock the test steps; `step` moves it and runs what fell due.
class RunLoopTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClockForTesting(m_clock); }
    void TearDown() override { RunLoop::main().setClockForTesting(nullptr); }
    void step(std::chrono::milliseconds by)
    {
        m_clock->advance(by);
        RunLoop::main().runUntil(m_clock->now());
    }
    std::shared_ptr<ManualHostClock> m_clock = std::make_shared<ManualHostClock>();
};

} // namespace

// The launch-screen wait turns the loop from inside one of its own tasks.
TEST_F(RunLoopTest, NestedRunKeepsTasksAndTimersGoing)
{
    bool hidden = false;
    int ticks = 0;
    bool innerDone = false;
    // Each step is a main-queue task, so it runs inside the nested wait.
    auto stepLater = [&] { DispatchQueue::main().async([&] { m_clock->advance(10ms); }); };
    DispatchQueue::main().async([&] {
        auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer& t) {
            if (++ticks == 3) {
                t.invalidate();
                DispatchQueue::main().async([&] { hidden = true; });
            } else {
                stepLater();
            }
        });
        stepLater();
        RunLoop::main().runUntilCondition([&] { return hidden; }, 1s);
        innerDone = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return innerDone; }, 1s));
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(hidden);
}

TEST_F(RunLoopTest, InvalidatedTimerStopsFiringEvenFromAnotherThread)
{
    std::atomic<int> ticks{0};
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, true, [&](NSTimer&) { ++ticks; });
    step(5ms);
    step(5ms);
    EXPECT_EQ(ticks, 2);
    std::thread([&] { timer->invalidate(); }).join();
    step(50ms);
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceWhenDue)
{
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, false, [&](NSTimer&) { ++fired; });
    step(4ms);
    EXPECT_EQ(fired, 0);
    step(1ms);
    EXPECT_EQ(fired, 1);
    step(60ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

// Every 10 ms from 0: fires at 10; a step to 27 fires once (20 was missed)
// and keeps the cadence, so the next comes at 30.
TEST_F(RunLoopTest, ARepeatingTimerKeepsItsCadenceAndSkipsWhatItMissed)
{
    std::vector<std::chrono::milliseconds> fired;
    auto start = m_clock->now();
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer&) {
        fired.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->now() - start));
    });
    step(10ms);
    step(17ms);
    step(2ms);
    step(1ms);
    EXPECT_EQ(fired, (std::vector<std::chrono::milliseconds>{10ms, 27ms, 30ms}));
    timer->invalidate();
}

// The loop sleeps on its clock: a step from another thread wakes it.
TEST_F(RunLoopTest, ASleepingLoopWakesWhenItsClockIsSteppedElsewhere)
{
    bool fired = false;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.05, false, [&](NSTimer&) { fired = true; });
    std::thread stepper([&] { m_clock->advance(50ms); });
    EXPECT_TRUE(RunLoop::main().runUntilCondition([&] { return fired; }, 1s)); // a hang here fails by the test's timeout
    stepper.join();
}

TEST_F(RunLoopTest, DroppedTimerIsReleasedAfterInvalidate)
{
    std::weak_ptr<NSTimer> weak;
    {
        auto timer = NSTimer::scheduledTimerWithTimeInterval(10, true, [](NSTimer&) {});
        weak = timer;
        timer->invalidate();
    }
    RunLoop::main().runUntil(m_clock->now());
    EXPECT_TRUE(weak.expired());
}
