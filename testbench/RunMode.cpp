#include "RunMode.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>

#include "DeviceHapticRecord.h"
#include "DispatchQueue.h"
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
#include "VirtualControllers.h"

namespace testbench {

namespace {

constexpr const char* kService = "testbench";

struct State {
    bool on = false;
    bool watch = false;
    std::optional<double> timeLimitSeconds;
    std::atomic<int> run{1}; // counted on the main thread
    std::filesystem::path bundle;
    std::shared_ptr<NSTimer> timeLimit;
    std::mutex mutex;
    std::optional<int> status; // the first end's (with --watch, of the current run)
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

void startTimeLimit()
{
    auto& s = state();
    if (s.timeLimit)
        s.timeLimit->invalidate();
    s.timeLimit = nullptr;
    if (auto limit = s.timeLimitSeconds) {
        s.timeLimit = NSTimer::scheduledTimerWithTimeInterval(*limit, false, [limit = *limit](NSTimer&) {
            RunMode::end(kTimeLimitStatus, "the time limit of " + seconds(limit) + " s was reached");
        });
    }
}

// A reload (--watch, or the panel's): the old context is gone, the new one
// about to start, and it starts as a fresh launch would, with empty records.
void beginNextRun()
{
    auto& s = state();
    {
        std::lock_guard lock(s.mutex);
        // Without --watch an ended run ends the process: its status stands.
        if (!s.watch && s.status)
            return;
        s.status.reset();
    }
    DeviceHapticRecord::startNewRun();
    VirtualControllers::shared().startNewRun();
    ++s.run;
    serviceLog(kService, "run " + std::to_string(s.run.load()) + " of " + s.bundle.string());
    startTimeLimit();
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
    SignalWatcher::setStopHandler([](int signo, const char* name) { stop(128 + signo, std::string("received ") + name); });
    s.watch = options.watch;
    // Not only with --watch: the live panel can ask for a reload too.
    NSNotificationCenter::defaultCenter().addObserver(&s, scripthost::kJavaScriptWillReloadNotification,
                                                      [](const NSNotification&) { beginNextRun(); });
    s.timeLimitSeconds = options.timeLimitSeconds;
    startTimeLimit();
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
    if (s.watch) {
        // The process stays for the next change; the time limit was this run's.
        serviceLog(kService, why + "; the run ended with status " + std::to_string(status) + "; watching for changes");
        DispatchQueue::main().async([run = s.run.load()] {
            // Not the next run's limit, when a reload came first.
            if (auto& timer = state().timeLimit; timer && state().run.load() == run)
                timer->invalidate();
        });
        return;
    }
    serviceLog(kService, why + "; ending with status " + std::to_string(status));
    RunLoop::main().stop();
}

void RunMode::stop(int status, const std::string& why)
{
    auto& s = state();
    std::optional<int> last;
    {
        std::lock_guard lock(s.mutex);
        if (s.watch && s.status)
            last = s.status;
        else if (!s.status)
            s.status = status;
        else
            return; // ended already, without --watch: the loop is stopping
    }
    if (last)
        // Between runs: the last run's status stands.
        serviceLog(kService, why + "; ending with the last run's status " + std::to_string(*last));
    else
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
