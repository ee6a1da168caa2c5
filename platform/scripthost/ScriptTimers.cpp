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
    auto timer = std::make_unique<asio::steady_timer>(m_thread.context());
    timer->expires_after(delay);
    m_timers[id] = std::move(timer);
    arm(id, delay, repeats);
}

void ScriptTimers::arm(std::uint64_t id, std::chrono::steady_clock::duration delay, bool repeats)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->async_wait([this, id, delay, repeats](const std::error_code& ec) {
        DCHECK_ON_QUEUE(m_thread);
        if (ec || !m_context.get())
            return;
        auto found = m_timers.find(id);
        if (found == m_timers.end())
            return;
        if (repeats) {
            found->second->expires_at(nextDue(std::chrono::steady_clock::now(), found->second->expiry(), delay));
            arm(id, delay, repeats);
        } else {
            m_timers.erase(found);
        }
        JSValueRef arg = JSValueMakeNumber(m_context.get(), static_cast<double>(id));
        m_context.callInternal("fireTimer", &arg, 1);
    });
}

void ScriptTimers::cancelAll()
{
    DCHECK_ON_QUEUE(m_thread);
    m_timers.clear();
}

} // namespace scripthost
