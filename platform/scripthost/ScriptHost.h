#pragma once
// The script host: runs the script bundle in a JavaScript engine on a script
// thread of its own and bridges it to the registered native modules.
//
// Start (`start`, on the main thread):
//  1. On the main queue: every registered module is created there and then,
//     attached to its method queue, and its constants are read.
//  2. On the script thread: the script API is installed and the bundle is
//     evaluated. When the bundle is missing, unreadable or throws, the failure
//     is reported on stderr and kJavaScriptDidFailToLoadNotification is posted
//     on the default notification centre (from the main queue).
// `runApplication` runs the root component registered under a name with the
// given properties once the bundle has loaded.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HostClock.h"
#include "NativeModule.h"
#include "Value.h"

namespace scripthost {

inline constexpr const char* kJavaScriptDidFailToLoadNotification = "ScriptHostJavaScriptDidFailToLoadNotification";
inline constexpr const char* kJavaScriptDidLoadNotification = "ScriptHostJavaScriptDidLoadNotification";

class ScriptRuntime;

// The clock behind the script's performance.now(): milliseconds on the
// monotonic clock since the first script host of the process started (taken
// before its bundle loads), shared with native code.
double monotonicNowMs();
// A monotonic-clock time on that clock, for what native code recorded.
double scriptClockMs(std::chrono::steady_clock::time_point time);

class ScriptHost {
public:
    struct Options {
        std::optional<std::filesystem::path> bundleURL; // nothing: the load fails
        // Where console output and error reports go; null: stdout (log, info)
        // and stderr (warn, error).
        std::function<void(const std::string& level, const std::string& text)> console;
        // The clock the script's timers and performance.now() run on (tests
        // step a ManualHostClock); null: the monotonic clock. On another
        // clock than the monotonic one, performance.now() counts from the
        // host's creation.
        std::shared_ptr<HostClock> clock;
    };

    explicit ScriptHost(Options options);
    ~ScriptHost(); // stops the script thread, invalidates and releases the modules
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    void start();

    // Runs the component registered as `moduleName` with `properties`, after the
    // bundle has loaded; reports on stderr when no such component exists.
    void runApplication(const std::string& moduleName, host::Value properties);

    // The module instance with this script name, once created (main queue), else null.
    std::shared_ptr<host::NativeModule> moduleNamed(const std::string& scriptName) const;

    // Evaluates source on the script thread (tests and tools); `done` gets
    // the completion value as JSON text or the exception's report.
    void evaluate(std::string source, std::string sourceName,
                  std::function<void(bool ok, std::string result)> done = nullptr);

private:
    std::shared_ptr<ScriptRuntime> m_runtime;
};

} // namespace scripthost
