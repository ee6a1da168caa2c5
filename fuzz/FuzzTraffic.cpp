/*
 * Answers hop along the module's queue before resolving, callbacks wait in m_held until fireHeld
 * drains them, and ticks go out in one burst.
 */
#include "FuzzTraffic.h"

#include <algorithm>
#include <memory>

#include "MethodExport.h"
#include "ModuleRegistry.h"

namespace {
void answerAfter(std::shared_ptr<DispatchQueue> queue, int turns, host::Value value, host::Resolve resolve)
{
    if (turns <= 0)
        return resolve(value);
    // Each block queues the next only when it runs, so other blocks can come between; 2 turns
    // resolve in the second block, 0 at once.
    queue->async([queue, turns, value = std::move(value), resolve] { answerAfter(queue, turns - 1, value, resolve); });
}
} // namespace

void FuzzTraffic::later(double turns, const host::Value& value, host::Resolve resolve, host::Reject)
{
    answerAfter(queue(), static_cast<int>(std::clamp(turns, 0.0, 50.0)), value, std::move(resolve));
}

void FuzzTraffic::hold(host::Callback callback)
{
    m_held.push_back(std::move(callback));
}

void FuzzTraffic::fireHeld(const host::Value& args)
{
    // Taken out first, so a callback held while these run waits for the next fireHeld.
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& callback : held)
        callback(args);
}

void FuzzTraffic::emitTicks(double count)
{
    // A count of 2.9 sends ticks 0 and 1; above 100 is cut to 100.
    for (int i = 0; i < static_cast<int>(std::clamp(count, 0.0, 100.0)); ++i)
        emit("tick", host::Value{{"i", i}});
}

namespace {
const host::MethodExport kFuzzTrafficMethods[] = {
    host::exportMethod<&FuzzTraffic::later>(
        "later:(double)turns value:(id)value resolve:(Resolve)resolve reject:(Reject)reject"),
    host::exportMethod<&FuzzTraffic::hold>("hold:(Callback)callback"),
    host::exportMethod<&FuzzTraffic::fireHeld>("fireHeld:(id)args"),
    host::exportMethod<&FuzzTraffic::emitTicks>("emit:(double)count"),
};
} // namespace

HOST_REGISTER_MODULE(FuzzTraffic, kFuzzTrafficMethods);
