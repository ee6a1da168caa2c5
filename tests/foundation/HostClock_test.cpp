// The host's clock: timers of serial queues and the main queue on a clock
// the test steps, in time order and at their due times; a stall; and one
// timer on the monotonic clock, where real time is the point.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "DispatchQueue.h"
#include "ManualHostClock.h"
#include "RunLoop.h"

using namespace std::chrono_literals;

namespace {

struct Wake {
    std::string timer;
    HostClock::Duration at; // since the clock's start
    bool operator==(const Wake&) const = default;
};

class ManualClockTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::main().setClockForTesting(m_clock); }
    void TearDown() override { RunLoop::main().setClockForTesting(nullptr); }

    // Arms `timer` for `at` after the start; its wake records itself (on its
    // queue) and, while `again` is above zero, arms the timer `every` later.
    void arm(HostClock::Timer& timer, const std::string& name, HostClock::Duration at, int again = 0,
             HostClock::Duration every = {})
    {
        timer.wakeAt(m_start + at, [this, &timer, name, again, every] {
            record(name);
            if (again > 0)
                arm(timer, name, m_clock->now() - m_start + every, again - 1, every);
        });
    }
    void record(const std::string& name)
    {
        std::lock_guard lock(m_mutex);
        m_wakes.push_back({name, m_clock->now() - m_start});
    }
    std::vector<Wake> wakes()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_wakes, {});
    }

    std::shared_ptr<ManualHostClock> m_clock = std::make_shared<ManualHostClock>();
    HostClock::TimePoint m_start = m_clock->now();
    std::mutex m_mutex;
    std::vector<Wake> m_wakes;
};

} // namespace

TEST_F(ManualClockTest, TimersOfSeveralQueuesWakeInTimeOrderAtTheirDueTimes)
{
    auto a = DispatchQueue::makeSerial("a", m_clock);
    auto b = DispatchQueue::makeSerial("b", m_clock);
    EXPECT_EQ(a->clock(), m_clock);
    auto ta = a->makeTimer(), tb = b->makeTimer(), tc = b->makeTimer();
    arm(*ta, "a", 10ms, /*again=*/3, /*every=*/7ms); // 10, 17, 24, 31
    arm(*tb, "b", 12ms);
    arm(*tc, "c", 50ms);
    tc->cancel();
    arm(*tb, "b", 20ms); // replaces 12 ms
    EXPECT_EQ(m_clock->nextWakeUp(), m_start + 10ms);

    m_clock->advance(9ms);
    EXPECT_EQ(wakes(), std::vector<Wake>{});
    m_clock->advance(16ms); // to 25: a wake that arms again within the step fires within it
    EXPECT_EQ(wakes(), (std::vector<Wake>{{"a", 10ms}, {"a", 17ms}, {"b", 20ms}, {"a", 24ms}}));
    EXPECT_EQ(m_clock->now(), m_start + 25ms);
    m_clock->advance(100ms);
    EXPECT_EQ(wakes(), (std::vector<Wake>{{"a", 31ms}}));
    EXPECT_EQ(m_clock->nextWakeUp(), std::nullopt);
}

TEST_F(ManualClockTest, AStallWakesWhatFellDueOnceLateAtTheNewTime)
{
    auto queue = DispatchQueue::makeSerial("q", m_clock);
    auto timer = queue->makeTimer();
    arm(*timer, "t", 10ms, /*again=*/1, /*every=*/10ms);
    m_clock->stall(35ms);
    // Due at 10 ms, it wakes once at 35 ms; armed again from there, at 45 ms.
    EXPECT_EQ(wakes(), (std::vector<Wake>{{"t", 35ms}}));
    m_clock->advance(10ms);
    EXPECT_EQ(wakes(), (std::vector<Wake>{{"t", 45ms}}));
}

TEST_F(ManualClockTest, TheMainQueuesTimersRunOnTheMainLoopAtItsClocksTime)
{
    auto timer = DispatchQueue::main().makeTimer();
    EXPECT_EQ(DispatchQueue::main().clock(), m_clock);
    bool onMain = false;
    timer->wakeAt(m_start + 10ms, [&] {
        onMain = RunLoop::isMainThread();
        record("main");
    });
    m_clock->advance(9ms);
    RunLoop::main().runUntil(m_clock->now());
    EXPECT_EQ(wakes(), std::vector<Wake>{});
    m_clock->advance(1ms);
    RunLoop::main().runUntil(m_clock->now());
    EXPECT_EQ(wakes(), (std::vector<Wake>{{"main", 10ms}}));
    EXPECT_TRUE(onMain);

    timer->wakeAt(m_start + 20ms, [&] { record("cancelled"); });
    timer->cancel();
    m_clock->advance(50ms);
    RunLoop::main().runUntil(m_clock->now());
    EXPECT_EQ(wakes(), std::vector<Wake>{});
}

// Real time is the point here: the monotonic clock's timer sleeps on its own.
TEST(HostClock, OnTheMonotonicClockATimerWakesOnItsQueueNoEarlierThanDue)
{
    auto queue = DispatchQueue::makeSerial("steady");
    EXPECT_EQ(queue->clock(), HostClock::steady());
    auto timer = queue->makeTimer();
    std::promise<std::pair<HostClock::TimePoint, bool>> woken;
    auto due = HostClock::steady()->now() + 20ms;
    timer->wakeAt(due, [&] { woken.set_value({HostClock::steady()->now(), queue->isCurrent()}); });
    auto future = woken.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto [at, onQueue] = future.get();
    EXPECT_GE(at, due);
    EXPECT_TRUE(onQueue);
}
