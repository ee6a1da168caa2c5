/*
 * A clock whose time moves only when a test asks. Moves go through `step`, which takes due timers
 * one at a time in order of time, posts each wake to its executor and waits for it, then notifies
 * threads asleep in `waitUntil` and drains the executors. One mutex guards the time, the timer
 * entries and the waiters. It is released before a wake is posted or waited for, since handlers
 * call back into the clock.
 */
#include "ManualHostClock.h"

#include <algorithm>
#include <future>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

// Shared by a timer and the clock's list. The executor is set once; the other fields change under
// the clock's mutex.
struct ManualHostClock::Entry {
    boost::asio::any_io_executor executor;
    bool armed = false;
    TimePoint at;
    std::function<void()> wake;
};

struct ManualHostClock::Waiter {
    std::condition_variable* wake;
    std::mutex* mutex;
    TimePoint deadline;
};

class ManualHostClock::ManualTimer final : public HostClock::Timer {
public:
    ManualTimer(ManualHostClock& clock, std::shared_ptr<Entry> entry) : m_clock(clock), m_entry(std::move(entry)) {}
    // Takes the timer off the clock's list, so the clock has to outlive it. A wake already posted
    // still runs.
    ~ManualTimer() override { m_clock.remove(m_entry.get()); }

    void wakeAt(TimePoint at, std::function<void()> wake) override
    {
        std::lock_guard lock(m_clock.m_mutex);
        // Arming only records the request, even for a time already past; the next step fires it.
        m_entry->armed = true;
        m_entry->at = at;
        m_entry->wake = std::move(wake);
    }
    void cancel() override
    {
        std::lock_guard lock(m_clock.m_mutex);
        m_entry->armed = false;
        m_entry->wake = nullptr;
    }

private:
    ManualHostClock& m_clock;
    std::shared_ptr<Entry> m_entry;
};

ManualHostClock::ManualHostClock(TimePoint start) : m_now(start) {}

ManualHostClock::~ManualHostClock() = default;

HostClock::TimePoint ManualHostClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void ManualHostClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline)
{
    auto waiter = std::make_shared<Waiter>(Waiter{&wake, lock.mutex(), deadline});
    {
        // Checking the time and joining the list under one lock leaves no gap: a step either has
        // moved the time already, or finds this waiter.
        std::lock_guard own(m_mutex);
        if (m_now >= deadline)
            return;
        m_waiters.push_back(waiter);
    }
    // A step that moves time past the deadline takes `lock`'s mutex before it
    // notifies, so it cannot slip in between the check above and this wait.
    wake.wait(lock);
    std::lock_guard own(m_mutex);
    std::erase(m_waiters, waiter);
}

std::unique_ptr<HostClock::Timer> ManualHostClock::makeTimer(boost::asio::any_io_executor executor)
{
    auto entry = std::make_shared<Entry>();
    entry->executor = std::move(executor);
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(*this, std::move(entry));
}

void ManualHostClock::remove(const Entry* entry)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& e) { return e.get() == entry; });
}

void ManualHostClock::wakeWaiters()
{
    std::vector<std::shared_ptr<Waiter>> due;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& w : m_waiters)
            if (w->deadline <= m_now)
                due.push_back(w);
    }
    // The clock's mutex is free by now. `waitUntil` takes the caller's mutex first and the clock's
    // second, so holding them here in the other order could deadlock.
    for (const auto& w : due) {
        std::lock_guard lock(*w->mutex);
        w->wake->notify_all();
    }
}

// Returns once `executor` has run everything posted to it before. A stopped
// io_context is not waited for; a destroyed one drops the marker unrun,
// which breaks the promise and ends the wait too.
void ManualHostClock::drain(const boost::asio::any_io_executor& executor)
{
    // `target` gives null for other kinds of executor, such as a strand, and those go straight to
    // the marker.
    if (auto* io = executor.target<boost::asio::io_context::executor_type>(); io && io->context().stopped())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    // The marker queues behind earlier work, so stepping the clock from a handler on a serial
    // executor would wait for itself.
    boost::asio::post(executor, [done = std::move(done)]() mutable { done.set_value(); });
    future.wait();
}

void ManualHostClock::advance(Duration by)
{
    advanceTo(now() + by);
}

void ManualHostClock::advanceTo(TimePoint to)
{
    step(to, /*punctual=*/true);
}

void ManualHostClock::stall(Duration by)
{
    step(now() + by, /*punctual=*/false);
}

void ManualHostClock::step(TimePoint to, bool punctual)
{
    // A stall jumps first and fires afterwards. With timers at 10 and 20 ms, advancing from 0 to
    // 30 runs the wakes at 10 and 20, while a stall of 30 lets both see 30.
    if (!punctual) {
        std::lock_guard lock(m_mutex);
        m_now = std::max(m_now, to);
    }
    for (;;) {
        boost::asio::any_io_executor executor;
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            Entry* due = nullptr;
            // The list is scanned afresh each round, so a timer re-armed by its own wake counts
            // again: one that repeats every 10 ms fires three times in an advance of 30. Of equal
            // times, the timer made first wins.
            for (const auto& e : m_entries)
                if (e->armed && e->at <= to && (!due || e->at < due->at))
                    due = e.get();
            if (!due) {
                m_now = std::max(m_now, to);
                break;
            }
            // `max` keeps time from going back when a timer was armed for a moment already past.
            m_now = std::max(m_now, due->at);
            // Disarmed and copied out before the lock is dropped: the wake may arm this timer
            // again, and its owner may destroy it.
            due->armed = false;
            wake = std::move(due->wake);
            executor = due->executor;
        }
        wakeWaiters();
        if (wake) {
            boost::asio::post(executor, std::move(wake));
            drain(executor);
        }
    }
    // Covers waiters whose deadline lies after the last timer fired, or within a jump that fired
    // none.
    wakeWaiters();
    settle();
}

void ManualHostClock::settle()
{
    std::vector<boost::asio::any_io_executor> executors;
    {
        // The executors are copied because handlers run while draining may make or destroy timers,
        // which needs this mutex.
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries)
            executors.push_back(e->executor);
    }
    for (const auto& executor : executors)
        drain(executor);
}

std::optional<HostClock::TimePoint> ManualHostClock::nextWakeUp() const
{
    std::lock_guard lock(m_mutex);
    // Looks at armed timers only, not at deadlines of sleeping threads; empty when none is armed.
    std::optional<TimePoint> next;
    for (const auto& e : m_entries)
        if (e->armed && (!next || e->at < *next))
            next = e->at;
    return next;
}
