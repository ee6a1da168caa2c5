#pragma once
// The main thread's run loop: a queue of tasks plus timers, turned by the
// thread that owns it.
//
// Guarantees:
// - Tasks posted from any thread run on the loop's thread, one at a time, in
//   the order posted. A posted task never runs inside `post` itself.
// - `runUntil` may be called from inside a task or timer of the same loop
//   (the launch-screen wait does this); the nested call keeps running tasks
//   and timers and returns at its deadline.
// - An idle loop sleeps; it wakes for a post, a timer, or `stop`.
// - Deadlines, timeouts and timers are on the loop's clock (HostClock): the
//   monotonic clock unless a test puts a ManualHostClock in its place, in
//   which case they come only as the test steps it.
//
// Asio's io_context can't be re-entered from its own handlers, which the
// nested wait needs, so this loop is a small queue of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "HostClock.h"

class RunLoop {
public:
    // The type of the loop's time points (HostClock's); read the time with `now()`.
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    // The first call makes the loop and binds it to the calling thread, which
    // becomes the main thread: call it first thing in the process entry.
    static RunLoop& main();
    static bool isMainThread();

    void post(Task task);

    // The clock the loop's deadlines and timers are on; any thread.
    std::shared_ptr<HostClock> clock() const;
    Clock::time_point now() const { return clock()->now(); }
    // Tests only: puts `clock` (null: the monotonic clock) in place of the
    // loop's, between runs, with no timer scheduled.
    void setClockForTesting(std::shared_ptr<HostClock> clock);

    // Runs tasks and due timers until `deadline`, or until `stop`.
    void runUntil(Clock::time_point deadline);
    // Runs until `stop`.
    void run();
    // Runs until `done()` is true, `timeout` passes, or `stop`; answers done().
    // The condition is checked after each task or timer firing, and at least
    // every 5 ms on the loop's clock while the loop is idle.
    bool runUntilCondition(const std::function<bool()>& done, Clock::duration timeout);

    // Makes every run call return; thread-safe and safe from a signal-driven thread.
    void stop();
    bool isStopped() const { return m_stopped.load(); }
    // Clears a stop so the loop can be run again (tests reuse the main loop).
    void resetStop() { m_stopped.store(false); }

    // A timer entry; owned jointly by the loop and its NSTimer.
    struct TimerEntry {
        Clock::time_point fireDate;
        Clock::duration interval{};
        bool repeats = false;
        std::atomic<bool> valid{true};
        std::function<void()> fire;
    };
    void addTimer(std::shared_ptr<TimerEntry> timer);
    // Wakes the loop so it drops an invalidated timer without waiting for it.
    void wake();

private:
    RunLoop();
    bool runOnce(Clock::time_point deadline);

    std::thread::id m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Task> m_tasks;
    std::vector<std::shared_ptr<TimerEntry>> m_timers; // min-heap on fireDate
    std::atomic<bool> m_stopped{false};
    std::shared_ptr<HostClock> m_clock; // guarded by m_mutex
};
