/*
 * Keeps one due time: begin sets it, advance moves it past now once reached, and nextWakeUp
 * reports it while running.
 */
#include "GamepadLoopSchedule.h"

#include <algorithm>

void GamepadLoopSchedule::begin(TimePoint start, Duration period)
{
    m_running = true;
    // The floor also keeps advance from dividing by zero.
    m_period = std::max(period, kMinimumPeriod);
    m_due = start + m_period;
}

void GamepadLoopSchedule::end()
{
    m_running = false;
}

bool GamepadLoopSchedule::advance(TimePoint now)
{
    if (!m_running || now < m_due)
        return false;
    // The next restart on the cadence that is still ahead of now.
    auto missed = (now - m_due) / m_period;
    // With period 10 and due 10, now 35 gives missed 2 and a new due of 40.
    m_due += m_period * (missed + 1);
    return true;
}

std::optional<GamepadLoopSchedule::TimePoint> GamepadLoopSchedule::nextWakeUp() const
{
    if (!m_running)
        return std::nullopt;
    return m_due;
}
