#pragma once
// The host's one clock: what time it is, a way for a thread to sleep until a
// time on it, and timers whose wakes run on an Asio executor (a serial
// queue's strand, the script thread's io_context).
//
// `HostClock::steady()` is the monotonic clock; everything runs on it unless
// a test hands in another. `ManualHostClock` (beside this file) is the clock
// a test steps: time stands still until the test moves it.
//
// Guarantees:
// - `now()` never goes backwards, and may be called from any thread.
// - `waitUntil` returns once `deadline` has come on this clock, when `wake`
//   is notified, or spuriously; the caller re-checks what it waits for.
// - A timer's wake runs on its executor, never inside `wakeAt` itself. A
//   later `wakeAt` or `cancel` replaces the earlier request; a wake already
//   on its way may still arrive, so a wake must cope with being early or
//   stale (a driver recomputes from `now()`).
// - A timer may be armed and cancelled from any thread. Destroy it before
//   its executor's context goes away; destroying it cancels it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>

class HostClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = TimePoint::duration;

    class Timer {
    public:
        virtual ~Timer() = default;
        virtual void wakeAt(TimePoint at, std::function<void()> wake) = 0;
        virtual void cancel() = 0;
    };

    virtual ~HostClock() = default;
    virtual TimePoint now() const = 0;
    // Sleeps on `wake` (with `lock` held, as condition_variable::wait does)
    // until `deadline` on this clock, a notification, or a spurious wake-up.
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) = 0;
    // A timer whose wakes run on `executor`.
    virtual std::unique_ptr<Timer> makeTimer(boost::asio::any_io_executor executor) = 0;

    // The monotonic clock.
    static std::shared_ptr<HostClock> steady();

    // `seconds` as the clock's duration; NaN and negative counts are zero,
    // and no count overflows the clock.
    static Duration durationOf(double seconds);
};
