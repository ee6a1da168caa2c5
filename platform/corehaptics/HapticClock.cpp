/*
 * Provides the time and the timers that playback waits on, in a real and a stepped form. The real
 * one wraps an Asio timer on the monotonic clock. The stepped one keeps one entry per live timer
 * under its mutex; advanceTo moves the time from one due entry to the next, posts each wake to
 * that entry's executor and waits for it to run. A wake may arm its timer again, and the same
 * advance picks it up if it is still due.
 */
#include "HapticClock.h"

#include <algorithm>
#include <future>

#include <asio/any_io_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace {

// Every timer operation is posted to the engine's strand, so the Asio timer
// is only ever touched there, and its wait completes there too; a caller
// thread never races it.
class SteadyTimer final : public HapticClock::Timer {
public:
    explicit SteadyTimer(const asio::any_io_executor& executor)
        : m_executor(executor), m_state(std::make_shared<State>(executor))
    {
    }
    ~SteadyTimer() override
    {
        // The Asio timer goes with the last posted operation that holds it.
        cancel();
    }

    void wakeAt(HapticClock::TimePoint at, std::function<void()> wake) override
    {
        // The state is captured rather than this, so the operation can still run after the
        // SteadyTimer is destroyed.
        asio::post(m_executor, [state = m_state, at, wake = std::move(wake)]() mutable {
            // Setting a new expiry aborts a wait still pending; its handler then gets an error and
            // does not call its wake.
            state->timer.expires_at(at);
            state->timer.async_wait([wake = std::move(wake)](const std::error_code& error) {
                if (!error)
                    wake();
            });
        });
    }

    void cancel() override
    {
        asio::post(m_executor, [state = m_state] { state->timer.cancel(); });
    }

private:
    struct State {
        explicit State(const asio::any_io_executor& executor) : timer(executor) {}
        asio::steady_timer timer;
    };
    asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
};

class SteadyClock final : public HapticClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Timer> makeTimer(const asio::any_io_executor& executor) override
    {
        return std::make_unique<SteadyTimer>(executor);
    }
};

} // namespace

std::shared_ptr<HapticClock> HapticClock::steady()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

// --- ManualHapticClock ------------------------------------------------------

struct ManualHapticClock::Entry {
    asio::any_io_executor executor;
    bool armed = false;
    TimePoint at;
    std::function<void()> wake;
};

// The timer holds a plain reference to the clock, so the clock must outlive it. The entry is
// shared with the clock's list, and destroying the timer takes it off that list.
class ManualHapticClock::ManualTimer final : public HapticClock::Timer {
public:
    ManualTimer(ManualHapticClock& clock, std::shared_ptr<Entry> entry) : m_clock(clock), m_entry(std::move(entry)) {}
    ~ManualTimer() override { m_clock.remove(m_entry.get()); }

    void wakeAt(TimePoint at, std::function<void()> wake) override
    {
        std::lock_guard lock(m_clock.m_mutex);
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
    ManualHapticClock& m_clock;
    std::shared_ptr<Entry> m_entry;
};

ManualHapticClock::ManualHapticClock(TimePoint start) : m_now(start) {}

ManualHapticClock::~ManualHapticClock() = default;

HapticClock::TimePoint ManualHapticClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

std::unique_ptr<HapticClock::Timer> ManualHapticClock::makeTimer(const asio::any_io_executor& executor)
{
    auto entry = std::make_shared<Entry>();
    entry->executor = executor;
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(*this, std::move(entry));
}

void ManualHapticClock::remove(const Entry* entry)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& e) { return e.get() == entry; });
}

// Runs on the caller's thread: returns once the strand has run everything
// posted to it before. An engine's wake and its deliveries run in one
// handler, so what a wake caused has reached the output by then.
void ManualHapticClock::drain(const asio::any_io_executor& executor)
{
    // Shared: the handler may still be inside set_value when the wait returns.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // Calling this from the executor's own strand would wait forever, as the posted handler could
    // not start until the caller returned.
    asio::post(executor, [done] { done->set_value(); });
    future.wait();
}

void ManualHapticClock::advance(double seconds)
{
    advanceTo(now() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

void ManualHapticClock::advanceTo(TimePoint to)
{
    for (;;) {
        asio::any_io_executor executor;
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            Entry* due = nullptr;
            // The earliest armed entry wins, and of equal times the one made first. With entries
            // due at 1 s and 3 s and a target of 2 s, the first is woken at 1, the second stays
            // armed and the time ends at 2.
            for (const auto& e : m_entries)
                if (e->armed && e->at <= to && (!due || e->at < due->at))
                    due = e.get();
            if (!due) {
                m_now = std::max(m_now, to);
                break;
            }
            // An entry may have been armed for a time already past; the maximum keeps the clock
            // from going back.
            m_now = std::max(m_now, due->at);
            // Disarmed before the wake runs, so that the wake can arm it again.
            due->armed = false;
            wake = std::move(due->wake);
            executor = due->executor;
        }
        if (wake) {
            // The mutex is free here: a wake may read now() or arm timers, both of which lock it,
            // while this thread waits for the wake to finish.
            asio::post(executor, std::move(wake));
            drain(executor);
        }
    }
    settle();
}

void ManualHapticClock::settle()
{
    // Copied so that drain runs without the mutex, which handlers on those strands may need.
    std::vector<asio::any_io_executor> executors;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries)
            executors.push_back(e->executor);
    }
    for (const auto& executor : executors)
        drain(executor);
}
