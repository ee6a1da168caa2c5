/*
 * Ties a timer object to an entry in the main run loop; the entry's valid flag, which both sides
 * read, decides whether the block may still start.
 */
#include "NSTimer.h"

#include <algorithm>
#include <chrono>

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block)
{
    std::shared_ptr<NSTimer> timer(new NSTimer);
    timer->m_interval = seconds;
    auto interval = std::chrono::duration_cast<RunLoop::Clock::duration>(
        std::chrono::duration<double>(std::max(seconds, 0.0001)));
    auto entry = std::make_shared<RunLoop::TimerEntry>();
    entry->fireDate = RunLoop::main().now() + interval;
    entry->interval = interval;
    entry->repeats = repeats;
    // The loop keeps the timer alive while it is scheduled, as the platform's does.
    entry->fire = [timer, block = std::move(block)] {
        if (timer->isValid())
            block(*timer);
    };
    // Set before addTimer, because the fire block reads m_entry through isValid. Timer and entry
    // now own each other until the loop clears fire.
    timer->m_entry = entry;
    RunLoop::main().addTimer(entry);
    return timer;
}

void NSTimer::invalidate()
{
    // Only the call that flips the flag wakes the loop; later ones do nothing.
    if (m_entry->valid.exchange(false))
        RunLoop::main().wake();
}

bool NSTimer::isValid() const
{
    return m_entry->valid.load();
}
