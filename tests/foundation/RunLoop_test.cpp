#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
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

// The launch-screen wait turns the loop from inside one of its own tasks.
TEST(RunLoop, NestedRunKeepsTasksAndTimersGoing)
{
    bool hidden = false;
    int ticks = 0;
    bool innerDone = false;
    DispatchQueue::main().async([&] {
        auto timer = NSTimer::scheduledTimerWithTimeInterval(0.01, true, [&](NSTimer& t) {
            if (++ticks == 3) {
                t.invalidate();
                DispatchQueue::main().async([&] { hidden = true; });
            }
        });
        while (!hidden)
            RunLoop::main().runUntil(RunLoop::Clock::now() + 100ms);
        innerDone = true;
    });
    ASSERT_TRUE(RunLoop::main().runUntilCondition([&] { return innerDone; }, 3s));
    EXPECT_EQ(ticks, 3);
}

TEST(RunLoop, InvalidatedTimerStopsFiringEvenFromAnotherThread)
{
    std::atomic<int> ticks{0};
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, true, [&](NSTimer&) { ++ticks; });
    RunLoop::main().runUntilCondition([&] { return ticks >= 2; }, 2s);
    std::thread([&] { timer->invalidate(); }).join();
    int after = ticks;
    RunLoop::main().runUntil(RunLoop::Clock::now() + 50ms);
    EXPECT_EQ(ticks, after);
    EXPECT_FALSE(timer->isValid());
}

TEST(RunLoop, OneShotTimerFiresOnce)
{
    int fired = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, false, [&](NSTimer&) { ++fired; });
    RunLoop::main().runUntil(RunLoop::Clock::now() + 60ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
}

TEST(RunLoop, DroppedTimerIsReleasedAfterInvalidate)
{
    std::weak_ptr<NSTimer> weak;
    {
        auto timer = NSTimer::scheduledTimerWithTimeInterval(10, true, [](NSTimer&) {});
        weak = timer;
        timer->invalidate();
    }
    RunLoop::main().runUntil(RunLoop::Clock::now() + 10ms);
    EXPECT_TRUE(weak.expired());
}
