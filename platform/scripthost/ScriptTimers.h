#pragma once
// The native half of the script's timers: the script keeps the callbacks and
// their arguments; this side keeps one timer per id, on the host's clock
// (HostClock) with its wakes on the script thread, and asks the prelude to
// fire the id when it is due. On the monotonic clock each is an Asio timer
// of the script thread's io_context; a test steps a ManualHostClock instead.
//
// Guarantees:
// - A timer fires no earlier than its delay after it was set; an interval
//   then fires every delay after the previous due time, not after the run.
// - An interval that fell a whole delay behind (the script thread was busy)
//   fires once and then a delay from then on: missed firings are dropped,
//   never run back to back.
// - An interval shorter than 1 ms runs every 1 ms, so it cannot spin the
//   thread; a delay longer than kLongestDelay counts as kLongestDelay, which
//   is never in practice (no delay overflows the clock).
// - A cleared timer never fires; `cancelAll` clears every timer.
// - Everything runs on the script thread (checked in debug builds).
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

#include "HostClock.h"
#include "ScriptContext.h"
#include "ScriptThread.h"

namespace scripthost {

class ScriptTimers {
public:
    static constexpr std::chrono::hours kLongestDelay{24 * 365 * 100};

    ScriptTimers(ScriptThread& thread, ScriptContext& context, std::shared_ptr<HostClock> clock)
        : m_thread(thread), m_context(context), m_clock(std::move(clock))
    {
    }

    // Adds setTimer(id, ms, repeats) and clearTimer(id) for the prelude.
    void addNatives(JSObjectRef natives);
    void cancelAll();

    // The delay a timer of `ms` milliseconds waits.
    static std::chrono::steady_clock::duration delayFor(double ms, bool repeats);
    // When an interval due at `due` and firing at `now` fires next.
    static std::chrono::steady_clock::time_point nextDue(std::chrono::steady_clock::time_point now,
                                                         std::chrono::steady_clock::time_point due,
                                                         std::chrono::steady_clock::duration period);

private:
    JSValueRef nativeSetTimer(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeClearTimer(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    struct Timer {
        std::unique_ptr<HostClock::Timer> wake;
        HostClock::TimePoint due;
        HostClock::Duration delay;
        bool repeats;
    };
    void set(std::uint64_t id, double ms, bool repeats);
    void arm(std::uint64_t id, Timer& timer);
    void fire(std::uint64_t id);

    ScriptThread& m_thread;
    ScriptContext& m_context;
    std::shared_ptr<HostClock> m_clock;
    std::map<std::uint64_t, Timer> m_timers;
};

} // namespace scripthost
