#include "ScriptTimers.h"

#include <algorithm>
#include <cmath>

namespace scripthost {

namespace {

double numberArg(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t i)
{
    return i < argc ? JSValueToNumber(ctx, argv[i], nullptr) : 0;
}

} // namespace

std::chrono::steady_clock::duration ScriptTimers::delayFor(double ms, bool repeats)
{
    // An interval of 0 would spin the script thread; 1 ms is the floor.
    double floor = repeats ? 1.0 : 0.0;
    // Clamped as a double: converting a larger one to the clock's integer
    // nanoseconds would overflow.
    constexpr double longest = std::chrono::duration<double, std::milli>(kLongestDelay).count();
    double clamped = std::isnan(ms) ? floor : std::clamp(ms, floor, longest);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(clamped));
}

std::chrono::steady_clock::time_point ScriptTimers::nextDue(std::chrono::steady_clock::time_point now,
                                                             std::chrono::steady_clock::time_point due,
                                                             std::chrono::steady_clock::duration period)
{
    // Keeps its phase while it keeps up; once a whole period behind, it
    // starts again from now rather than firing once per missed period.
    auto next = due + period;
    return next > now ? next : now + period;
}

void ScriptTimers::addNatives(JSObjectRef natives)
{
    m_context.addFunction<ScriptTimers, &ScriptTimers::nativeSetTimer>(natives, "setTimer", this);
    m_context.addFunction<ScriptTimers, &ScriptTimers::nativeClearTimer>(natives, "clearTimer", this);
}

JSValueRef ScriptTimers::nativeSetTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (argc >= 3)
        set(static_cast<std::uint64_t>(numberArg(ctx, argc, argv, 0)), numberArg(ctx, argc, argv, 1), JSValueToBoolean(ctx, argv[2]));
    return JSValueMakeUndefined(ctx);
}

JSValueRef ScriptTimers::nativeClearTimer(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    DCHECK_ON_QUEUE(m_thread);
    m_timers.erase(static_cast<std::uint64_t>(numberArg(ctx, argc, argv, 0))); // destroying a timer cancels its wait
    return JSValueMakeUndefined(ctx);
}

void ScriptTimers::set(std::uint64_t id, double ms, bool repeats)
{
    DCHECK_ON_QUEUE(m_thread);
    auto delay = delayFor(ms, repeats);
    // Replacing a timer of the same id destroys the old one, which cancels it.
    auto& timer = m_timers[id] = Timer{m_clock->makeTimer(m_thread.context().get_executor()), m_clock->now() + delay,
                                       delay, repeats};
    arm(id, timer);
}

void ScriptTimers::arm(std::uint64_t id, Timer& timer)
{
    timer.wake->wakeAt(timer.due, [this, id] { fire(id); });
}

void ScriptTimers::fire(std::uint64_t id)
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_context.get() || m_context.terminationRequested())
        return;
    // A wake of a timer cleared or set anew since it was armed finds
    // nothing, or finds a due time still ahead and waits on.
    auto found = m_timers.find(id);
    if (found == m_timers.end())
        return;
    auto& timer = found->second;
    auto now = m_clock->now();
    if (now < timer.due)
        return arm(id, timer);
    if (timer.repeats) {
        timer.due = nextDue(now, timer.due, timer.delay);
        arm(id, timer);
    } else {
        m_timers.erase(found);
    }
    JSValueRef arg = JSValueMakeNumber(m_context.get(), static_cast<double>(id));
    m_context.callInternal("fireTimer", &arg, 1);
}

void ScriptTimers::cancelAll()
{
    DCHECK_ON_QUEUE(m_thread);
    m_timers.clear();
}

} // namespace scripthost
