#pragma once
// A timer that fires on the main run loop. `invalidate` may be called from
// any thread; after it returns the block is not started again (a firing
// already under way on the main thread finishes).
#include <functional>
#include <memory>

#include "NSObject.h"
#include "RunLoop.h"

class NSTimer : public NSObject {
public:
    using Block = std::function<void(NSTimer&)>;

    // Schedules on the main run loop. An interval of zero or less is taken as
    // 0.1 ms, as the platform does.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    double timeInterval() const { return m_interval; }

private:
    NSTimer() = default;
    double m_interval = 0;
    std::shared_ptr<RunLoop::TimerEntry> m_entry;
};
