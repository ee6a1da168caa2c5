#pragma once
// Time for haptic playback: what time it is, and a timer that wakes an
// engine's playback strand when the next change is due.
//
// `HapticClock::steady()` is the monotonic clock with Asio timers; every
// engine uses it unless given another. `ManualHapticClock` is the clock a
// test steps: time stands still until `advance`, which wakes each engine at
// each due time in turn and returns once everything due has reached the
// engines' outputs. Any number of engines may share one clock.
//
// Guarantees:
// - A timer's wake function runs on the executor the timer was made for (the
//   engine's strand on the shared dispatch pool), never inside `wakeAt`
//   itself. A later `wakeAt` or `cancel` replaces the earlier
//   request; a wake that was already on its way may still arrive, so a wake
//   function must cope with being early (a driver recomputes from `now()`).
// - `now()` never goes backwards, and may be called from any thread.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace asio {
class any_io_executor;
}

class HapticClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void wakeAt(TimePoint at, std::function<void()> wake) = 0;
        virtual void cancel() = 0;
    };

    virtual ~HapticClock() = default;
    virtual TimePoint now() const = 0;
    // A timer whose wakes run on `executor` (a strand). It may be destroyed
    // on any thread; a wake already on its way may still run.
    virtual std::unique_ptr<Timer> makeTimer(const asio::any_io_executor& executor) = 0;

    // The monotonic clock, shared by every engine that is given no other.
    static std::shared_ptr<HapticClock> steady();
};

class ManualHapticClock final : public HapticClock {
public:
    // Starts at an arbitrary, fixed moment, so test results do not depend on
    // when the test ran.
    explicit ManualHapticClock(TimePoint start = TimePoint{} + std::chrono::hours(1));
    ~ManualHapticClock() override;

    TimePoint now() const override;
    std::unique_ptr<Timer> makeTimer(const asio::any_io_executor& executor) override;

    // Moves time forward, waking each engine at each time a change of it is
    // due, in time order, as a punctual real clock would. Returns once every
    // engine on this clock has handed what it had to its output and run its
    // handlers. It waits on the engines' strands, so never call it from a
    // handler or from other work on the dispatch pool.
    void advance(double seconds);
    void advanceTo(TimePoint to);
    // Returns once every engine on this clock has run everything handed to
    // its strand so far (changes for its output, completions, handlers).
    void settle();

private:
    struct Entry;
    class ManualTimer;

    void remove(const Entry* entry);
    static void drain(const asio::any_io_executor& executor);

    mutable std::mutex m_mutex;
    TimePoint m_now;
    std::vector<std::shared_ptr<Entry>> m_entries;
};
