#include "RunLoop.h"

#include <algorithm>

namespace {
bool laterFirst(const std::shared_ptr<RunLoop::TimerEntry>& a, const std::shared_ptr<RunLoop::TimerEntry>& b)
{
    return a->fireDate > b->fireDate;
}
} // namespace

RunLoop::RunLoop()
    : m_thread(std::this_thread::get_id())
    , m_clock(HostClock::steady())
{
}

std::shared_ptr<HostClock> RunLoop::clock() const
{
    std::lock_guard lock(m_mutex);
    return m_clock;
}

void RunLoop::setClockForTesting(std::shared_ptr<HostClock> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = clock ? std::move(clock) : HostClock::steady();
}

RunLoop& RunLoop::main()
{
    static RunLoop* loop = new RunLoop; // never destroyed: late posts at exit must stay safe
    return *loop;
}

bool RunLoop::isMainThread()
{
    return std::this_thread::get_id() == main().m_thread;
}

void RunLoop::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_cv.notify_one();
}

void RunLoop::wake()
{
    { std::lock_guard lock(m_mutex); }
    m_cv.notify_one();
}

void RunLoop::addTimer(std::shared_ptr<TimerEntry> timer)
{
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back(std::move(timer));
        std::push_heap(m_timers.begin(), m_timers.end(), laterFirst);
    }
    m_cv.notify_one();
}

// Runs at most one task or one timer firing; answers false when the deadline
// passed (or the loop was stopped) without anything to do.
bool RunLoop::runOnce(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped.load())
            return false;
        // Drop invalidated timers; clearing the block breaks the timer's
        // cycle with its NSTimer. The few timers make a full sweep cheap.
        if (std::any_of(m_timers.begin(), m_timers.end(), [](auto& t) { return !t->valid.load(); })) {
            std::vector<std::shared_ptr<TimerEntry>> dropped;
            std::erase_if(m_timers, [&](auto& t) {
                if (t->valid.load())
                    return false;
                dropped.push_back(t);
                return true;
            });
            std::make_heap(m_timers.begin(), m_timers.end(), laterFirst);
            lock.unlock();
            for (auto& t : dropped)
                t->fire = nullptr;
            lock.lock();
            continue;
        }
        auto now = m_clock->now();
        if (!m_timers.empty() && m_timers.front()->fireDate <= now) {
            std::pop_heap(m_timers.begin(), m_timers.end(), laterFirst);
            auto timer = std::move(m_timers.back());
            m_timers.pop_back();
            if (timer->repeats) {
                // Keep the original cadence; skip firings that were missed.
                auto next = timer->fireDate + timer->interval;
                if (next <= now) {
                    auto missed = (now - timer->fireDate) / timer->interval;
                    next = timer->fireDate + timer->interval * (missed + 1);
                }
                timer->fireDate = next;
                m_timers.push_back(timer);
                std::push_heap(m_timers.begin(), m_timers.end(), laterFirst);
            }
            lock.unlock();
            auto fire = timer->fire; // the block may invalidate its own timer
            if (fire)
                fire();
            if (!timer->repeats)
                timer->valid.store(false);
            if (!timer->valid.load())
                timer->fire = nullptr;
            return true;
        }
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            return true;
        }
        if (now >= deadline)
            return false;
        auto wakeAt = deadline;
        if (!m_timers.empty())
            wakeAt = std::min(wakeAt, m_timers.front()->fireDate);
        // The clock is held, not read again: a test's swap between runs
        // never lands inside a wait.
        auto clock = m_clock;
        clock->waitUntil(lock, m_cv, wakeAt);
    }
}

void RunLoop::runUntil(Clock::time_point deadline)
{
    // Return at the deadline even while work keeps arriving.
    while (runOnce(deadline) && now() < deadline) {
    }
}

void RunLoop::run()
{
    while (!m_stopped.load())
        runOnce(Clock::time_point::max());
}

bool RunLoop::runUntilCondition(const std::function<bool()>& done, Clock::duration timeout)
{
    auto deadline = now() + timeout;
    // One task or timer at a time, so a condition set by the loop's own work
    // is seen at once; idle waits end every 5 ms to see one set elsewhere.
    while (!done() && !m_stopped.load() && now() < deadline)
        runOnce(std::min(deadline, now() + std::chrono::milliseconds(5)));
    return done();
}

void RunLoop::stop()
{
    m_stopped.store(true);
    wake();
}
