#include "RunMode.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "DeviceHapticRecord.h"
#include "HostAppDelegate.h"
#include "NSNotificationCenter.h"
#include "NSTimer.h"
#include "RunHooks.h"
#include "RunLoop.h"
#include "ScriptHost.h"
#include "ServiceLog.h"
#include "SignalWatcher.h"
#include "TestBench.h"
#include "UIApplication.h"
#include "UIApplicationMain.h"

namespace testbench {

namespace {

constexpr const char* kService = "testbench";

struct State {
    bool on = false;
    std::filesystem::path bundle;
    std::shared_ptr<NSTimer> timeLimit;
    std::mutex mutex;
    std::optional<int> status; // the first end's
};

State& state()
{
    static State instance;
    return instance;
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Once the bundle has loaded: asks the script whether the launch found the
// root component, and ends the run at once when it did not. The question
// runs on the script thread after the launch's runApplication, so after the
// bundle's first turn.
void checkRootComponent()
{
    auto application = UIApplication::sharedApplication();
    auto delegate = std::dynamic_pointer_cast<scripthost::HostAppDelegate>(application ? application->delegate() : nullptr);
    if (!delegate || !delegate->scriptHost())
        return;
    delegate->scriptHost()->evaluate("host.__testBench.missingRoot()", "testbench", [](bool ok, std::string text) {
        boost::json::error_code ec;
        auto missing = boost::json::parse(text, ec);
        if (!ok || ec || !missing.is_object())
            return;
        const auto* name = missing.as_object().if_contains("name");
        const auto* registered = missing.as_object().if_contains("registered");
        if (!name || !registered || !registered->is_array())
            return;
        std::string names;
        for (const auto& each : registered->as_array())
            names += (names.empty() ? "" : ", ") + host::toJSONText(each);
        RunMode::end(kNoRootComponentStatus, "no root component " + host::toJSONText(*name) + " is registered (registered: " +
                                                 (names.empty() ? "none" : names) + ")");
    });
}

} // namespace

void RunMode::begin(const RunOptions& options)
{
    auto& s = state();
    s.on = true;
    std::error_code ec;
    s.bundle = std::filesystem::absolute(*options.bundle, ec);
    if (ec)
        s.bundle = *options.bundle;

    UIApplicationDisableURLHandoff();
    bool keepGoing = options.keepGoing;
    scripthost::setRunHooks({
        .exit = [](int status) { end(status, "the script called host.exit(" + std::to_string(status) + ")"); },
        .uncaughtError =
            [keepGoing](const std::string&) {
                if (!keepGoing)
                    end(kUncaughtErrorStatus, "the script had an uncaught error (--keep-going carries on)");
            },
        .console = nullptr,
    });
    TestBench::registerModule();
    DeviceHapticRecord::install();

    NSNotificationCenter::defaultCenter().addObserver(&s, scripthost::kJavaScriptDidFailToLoadNotification,
                                                      [](const NSNotification&) { end(kLoadFailureStatus, "the bundle did not load"); });
    NSNotificationCenter::defaultCenter().addObserver(&s, scripthost::kJavaScriptDidLoadNotification,
                                                      [](const NSNotification&) { checkRootComponent(); });
    // Stopped from outside (Ctrl-C, a cancelled or timed-out CI job): the
    // shell's status for the signal, so the run never reads as a pass.
    SignalWatcher::setStopHandler([](int signo, const char* name) { end(128 + signo, std::string("received ") + name); });
    if (auto limit = options.timeLimitSeconds) {
        s.timeLimit = NSTimer::scheduledTimerWithTimeInterval(*limit, false, [limit = *limit](NSTimer&) {
            end(kTimeLimitStatus, "the time limit of " + seconds(limit) + " s was reached");
        });
    }
    serviceLog(kService, "running " + s.bundle.string() +
                             (options.timeLimitSeconds ? " with a time limit of " + seconds(*options.timeLimitSeconds) + " s" : ""));
}

bool RunMode::isOn()
{
    return state().on;
}

const std::filesystem::path& RunMode::bundle()
{
    return state().bundle;
}

void RunMode::end(int status, const std::string& why)
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.status)
            return;
        s.status = status;
    }
    serviceLog(kService, why + "; ending with status " + std::to_string(status));
    RunLoop::main().stop();
}

int RunMode::exitStatus(int loopStatus)
{
    auto& s = state();
    if (s.timeLimit)
        s.timeLimit->invalidate();
    NSNotificationCenter::defaultCenter().removeObserver(&s);
    std::lock_guard lock(s.mutex);
    return s.status.value_or(loopStatus);
}

} // namespace testbench
