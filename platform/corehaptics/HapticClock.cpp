#include "HapticClock.h"

#include <algorithm>
#include <future>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace {

// Every timer operation is posted to the engine's thread, so the Asio timer
// is only ever touched there; a caller thread never races the io_context.
class SteadyTimer final : public HapticClock::Timer {
public:
    explicit SteadyTimer(const std::shared_ptr<asio::io_context>& context)
        : m_context(context), m_state(std::make_shared<State>(*context))
    {
    }
    ~SteadyTimer() override
    {
        // The Asio timer goes with the last posted operation that holds it.
        cancel();
    }

    void wakeAt(HapticClock::TimePoint at, std::function<void()> wake) override
    {
        asio::post(*m_context, [state = m_state, at, wake = std::move(wake)]() mutable {
            state->timer.expires_at(at);
            state->timer.async_wait([wake = std::move(wake)](const std::error_code& error) {
                if (!error)
                    wake();
            });
        });
    }

    void cancel() override
    {
        asio::post(*m_context, [state = m_state] { state->timer.cancel(); });
    }

private:
    struct State {
        explicit State(asio::io_context& context) : timer(context) {}
        asio::steady_timer timer;
    };
    std::shared_ptr<asio::io_context> m_context;
    std::shared_ptr<State> m_state;
};

class SteadyClock final : public HapticClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    std::unique_ptr<Timer> makeTimer(const std::shared_ptr<asio::io_context>& context) override
    {
        return std::make_unique<SteadyTimer>(context);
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
    std::weak_ptr<asio::io_context> context;
    bool armed = false;
    TimePoint at;
    std::function<void()> wake;
};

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

std::unique_ptr<HapticClock::Timer> ManualHapticClock::makeTimer(const std::shared_ptr<asio::io_context>& context)
{
    auto entry = std::make_shared<Entry>();
    entry->context = context;
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
    return std::make_unique<ManualTimer>(*this, std::move(entry));
}

void ManualHapticClock::remove(const Entry* entry)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& e) { return e.get() == entry; });
}

// Runs on the caller's thread: returns once `context`'s thread has run
// everything posted to it before. A context whose thread has already
// finished is not waited for.
void ManualHapticClock::drain(const std::shared_ptr<asio::io_context>& context)
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    asio::post(*context, [done] { done->set_value(); });
    if (context->stopped())
        return;
    future.wait();
}

void ManualHapticClock::advance(double seconds)
{
    advanceTo(now() + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

void ManualHapticClock::advanceTo(TimePoint to)
{
    for (;;) {
        std::shared_ptr<asio::io_context> context;
        std::function<void()> wake;
        {
            std::lock_guard lock(m_mutex);
            Entry* due = nullptr;
            for (const auto& e : m_entries)
                if (e->armed && e->at <= to && (!due || e->at < due->at))
                    due = e.get();
            if (!due) {
                m_now = std::max(m_now, to);
                break;
            }
            m_now = std::max(m_now, due->at);
            due->armed = false;
            wake = std::move(due->wake);
            context = due->context.lock();
        }
        if (context && wake) {
            asio::post(*context, std::move(wake));
            drain(context);
        }
    }
    settle();
}

void ManualHapticClock::settle()
{
    std::vector<std::shared_ptr<asio::io_context>> contexts;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries)
            if (auto context = e->context.lock())
                contexts.push_back(std::move(context));
    }
    for (const auto& context : contexts)
        drain(context);
}
