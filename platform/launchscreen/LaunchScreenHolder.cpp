/*
 * Blocks the launch by turning the main run loop until a flag says the launch screen is hidden.
 * Script calls and the load-failure notification both end in `hide`, which queues the flag's
 * change on the main queue; the nested loop in `show` runs that block and then sees the flag. All
 * state sits in one main-thread struct, so it needs no lock.
 */
#include "LaunchScreenHolder.h"

#include <cassert>
#include <chrono>
#include <string>

#include "DispatchQueue.h"
#include "NSNotificationCenter.h"
#include "RunLoop.h"
#include "ScriptHost.h"
#include "ServiceLog.h"

namespace {
constexpr const char* kService = "launch-screen";
constexpr auto kSlice = std::chrono::milliseconds(100);

// Main-thread state; the notification observer is keyed by its address.
struct HolderState {
    bool hidden = false;
    bool observing = false;
    std::size_t heldURLs = 0; // opened while showing, not yet let through
};
HolderState gState;

RunLoop::Clock::time_point now()
{
    return RunLoop::main().now();
}

std::string heldURLs()
{
    return std::to_string(gState.heldURLs) + " URL(s)";
}
} // namespace

void LaunchScreenHolder::show()
{
    assert(RunLoop::isMainThread());
    // Guards against a second registration when `show` is called again.
    if (!gState.observing) {
        gState.observing = true;
        NSNotificationCenter::defaultCenter().addObserver(&gState, scripthost::kJavaScriptDidFailToLoadNotification,
                                                          [](const NSNotification&) {
                                                              serviceLog(kService, "the script failed to load; hiding");
                                                              hide();
                                                          });
    }
    if (gState.hidden)
        return;
    serviceLog(kService, "showing until the script application hides it");
    const auto reportAt = now() + kStillWaitingAfter;
    bool reported = false;
    // False for good once reported. Otherwise, from 10 s on, it would cut every later slice short
    // and the wait would spin.
    auto dueToReport = [&] { return !reported && now() >= reportAt; };
    while (!gState.hidden) {
        if (RunLoop::main().isStopped()) {
            serviceLog(kService, "the main run loop was stopped; no longer waiting");
            if (gState.heldURLs)
                serviceLog(kService, heldURLs() + " held: the launch screen was never hidden; opened URLs reach "
                                                  "the script only once the launch ends, when it calls "
                                                  "LaunchScreen.hide()");
            return;
        }
        // A slice of the main loop; it ends early once the hide step has run,
        // so the launch goes on at once instead of at the slice's end.
        RunLoop::main().runUntilCondition([&] { return gState.hidden || dueToReport(); }, kSlice);
        // A hide and the report time can fall in the same slice; the hide wins and nothing is
        // logged about waiting.
        if (!gState.hidden && dueToReport()) {
            reported = true;
            serviceLog(kService, "still waiting after " + std::to_string(kStillWaitingAfter.count()) +
                                     " s for the script application to call LaunchScreen.hide() (its bundle has "
                                     "not failed to load); the launch finishes once it does" +
                                     (gState.heldURLs ? ", and lets through the " + heldURLs() + " held until then"
                                                      : std::string()));
        }
    }
    gState.heldURLs = 0;
    serviceLog(kService, "hidden");
}

void LaunchScreenHolder::hide()
{
    // The flag changes only when the main queue runs this block, so a main-thread caller can still
    // read isHidden() as false right after hide().
    DispatchQueue::main().async([] { gState.hidden = true; });
}

bool LaunchScreenHolder::isHidden()
{
    assert(RunLoop::isMainThread());
    return gState.hidden;
}

void LaunchScreenHolder::noteHeldURL()
{
    assert(RunLoop::isMainThread());
    ++gState.heldURLs;
}

void LaunchScreenHolder::resetForTesting()
{
    assert(RunLoop::isMainThread());
    // Assigning a fresh state keeps the address, so the old registration must go first; the next
    // `show` would add a second one under the same key.
    NSNotificationCenter::defaultCenter().removeObserver(&gState);
    gState = HolderState{};
}
