#pragma once
// The clock a test steps: time stands still until `advance`, so a test of a
// loop or a timer says exactly when each thing is due and never sleeps.
//
// Guarantees, on top of HostClock's:
// - `advance` moves time forward as a punctual real clock would: each timer
//   that falls due wakes at its own due time, in time order, and `advance`
//   waits for each wake to run on its executor before moving on, so a wake
//   that arms its timer again within the step fires within it too. It
//   returns once every executor with a timer on this clock has run all it
//   was handed.
// - `stall` is time passing while every thread is held up: time jumps at
//   once, then whatever fell due wakes, late, at the new time.
// - A thread sleeping in `waitUntil` (a run loop) is woken once its deadline
//   has come; it runs what fell due when it next turns, at the time it then
//   reads. The mutex and condition variable it sleeps on must outlive the
//   clock's steps (the main run loop's live for the process).
// - Never step the clock from one of its timers' executors (a wake): the
//   step waits for that executor.
#include <optional>
#include <vector>

#include "HostClock.h"

class ManualHostClock final : public HostClock {
public:
    // Starts at an arbitrary, fixed moment, so results do not depend on when
    // the test ran.
    explicit ManualHostClock(TimePoint start = TimePoint{} + std::chrono::hours(1));
    ~ManualHostClock() override;

    TimePoint now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override;
    std::unique_ptr<Timer> makeTimer(boost::asio::any_io_executor executor) override;

    // Moves time forward, waking each timer at its own due time, in time
    // order, and waits for each wake to run before moving on. It waits on the
    // timers' executors, so never call it from one of them.
    void advance(Duration by);
    void advance(double seconds) { advance(durationOf(seconds)); }
    void advanceTo(TimePoint to);
    void stall(Duration by);
    // Returns once every executor with a timer on this clock has run what it
    // was handed so far.
    void settle();
    // When the earliest armed timer is due; nothing while none is armed.
    std::optional<TimePoint> nextWakeUp() const;

private:
    struct Entry;
    struct Waiter;
    class ManualTimer;

    void step(TimePoint to, bool punctual);
    void remove(const Entry* entry);
    void wakeWaiters();
    static void drain(const boost::asio::any_io_executor& executor);

    mutable std::mutex m_mutex;
    TimePoint m_now;
    std::vector<std::shared_ptr<Entry>> m_entries;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
};
