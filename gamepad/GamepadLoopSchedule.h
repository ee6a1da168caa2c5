#pragma once
// When GamepadVibration's loop restarts its pattern, and nothing else. Like
// HapticScheduler it owns no thread, no lock and no clock: each call is
// handed the current time, and the caller arms one timer for `nextWakeUp()`.
//
// Guarantees:
// - A loop begun at `start` with period `p` restarts at start + p, start +
//   2p, ...: the cadence of the start, never drifting with late wake-ups.
// - A wake-up that comes late by whole periods restarts once, then keeps the
//   cadence: missed restarts are dropped, never run back to back.
// - An early or stale wake-up (nothing due, or no loop) restarts nothing.
// - A period under kMinimumPeriod counts as kMinimumPeriod, so a tiny
//   pattern cannot spin its driver.
// - Nothing is due once the loop has ended, until it begins again.
#include <chrono>
#include <optional>

#include "HostClock.h"

class GamepadLoopSchedule {
public:
    using TimePoint = HostClock::TimePoint;
    using Duration = HostClock::Duration;
    static constexpr Duration kMinimumPeriod = std::chrono::microseconds(100);

    // A loop whose pattern started at `start` and lasts `period`.
    void begin(TimePoint start, Duration period);
    void end();
    bool running() const { return m_running; }

    // Whether the pattern restarts at `now`.
    bool advance(TimePoint now);
    // When the next restart is due; nothing while no loop runs.
    std::optional<TimePoint> nextWakeUp() const;

private:
    bool m_running = false;
    TimePoint m_due{};
    Duration m_period{};
};
