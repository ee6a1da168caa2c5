#include "HostClock.h"

#include <algorithm>
#include <cmath>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace {

// Every operation is posted to the executor, so the Asio timer is only ever
// touched there; an arming thread never races the executor's thread.
class SteadyTimer final : public HostClock::Timer {
public:
    explicit SteadyTimer(boost::asio::any_io_executor executor)
        : m_executor(std::move(executor)), m_state(std::make_shared<State>(m_executor))
    {
    }
    // The Asio timer goes with the last posted operation that holds it.
    ~SteadyTimer() override { cancel(); }

    void wakeAt(HostClock::TimePoint at, std::function<void()> wake) override
    {
        boost::asio::post(m_executor, [state = m_state, at, wake = std::move(wake)]() mutable {
            state->timer.expires_at(at);
            state->timer.async_wait([wake = std::move(wake)](const boost::system::error_code& error) {
                if (!error)
                    wake();
            });
        });
    }

    void cancel() override
    {
        boost::asio::post(m_executor, [state = m_state] { state->timer.cancel(); });
    }

private:
    struct State {
        explicit State(const boost::asio::any_io_executor& executor) : timer(executor) {}
        boost::asio::steady_timer timer;
    };
    boost::asio::any_io_executor m_executor;
    std::shared_ptr<State> m_state;
};

class SteadyClock final : public HostClock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint deadline) override
    {
        wake.wait_until(lock, deadline);
    }
    std::unique_ptr<Timer> makeTimer(boost::asio::any_io_executor executor) override
    {
        return std::make_unique<SteadyTimer>(std::move(executor));
    }
};

} // namespace

std::shared_ptr<HostClock> HostClock::steady()
{
    static const auto clock = std::make_shared<SteadyClock>();
    return clock;
}

HostClock::Duration HostClock::durationOf(double seconds)
{
    // A century is never in practice, and converting a larger count to the
    // clock's integer ticks would overflow.
    constexpr double kLongest = 100.0 * 365 * 24 * 3600;
    double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongest);
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(clamped));
}
