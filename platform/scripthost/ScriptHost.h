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
//
// Reload (`reload`, on the main thread) starts again in place, on the same
// bundle path, without touching anything outside the host:
//  1. A reload still waiting for its load is answered as overtaken.
//  2. The running context is shut down as at destruction: its script stops,
//     then every module is invalidated on its own queue and released.
//     Nothing of that context is called after this step; answers, events and
//     timers of it that are still on their way go nowhere. A load under way
//     is abandoned: its read stops at once, and a parse the engine cannot cut
//     short is not waited for; that context is destroyed, with all it holds,
//     once the parse has returned, without running any of the bundle's code
//     that calls into the host.
//  3. kJavaScriptWillReloadNotification is posted (synchronously, main thread).
//  4. A fresh context and fresh module instances start as in `start`, and
//     every component `runApplication` asked for runs again with the same
//     properties.
// Each reload's `done` runs exactly once, with how long it took: on the
// script thread once the bundle has loaded or failed to, or on the main
// thread, within the next `reload`, as overtaken. So answers come in the
// order of the reloads. (A host destroyed first answers none.)
// A reload whose bundle fails to load reports it as a failed start does, and
// leaves the host ready for the next reload.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HostClock.h"
#include "NativeModule.h"
#include "ThreadSafety.h"
#include "Value.h"

namespace scripthost {

inline constexpr const char* kJavaScriptDidFailToLoadNotification = "ScriptHostJavaScriptDidFailToLoadNotification";
inline constexpr const char* kJavaScriptDidLoadNotification = "ScriptHostJavaScriptDidLoadNotification";
inline constexpr const char* kJavaScriptWillReloadNotification = "ScriptHostJavaScriptWillReloadNotification";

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

    // How a reload went.
    struct ReloadOutcome {
        bool loaded = false;    // the bundle loaded (and its components were asked to run)
        bool overtaken = false; // a newer reload came before the load was over
        std::chrono::steady_clock::duration took{};
    };

    explicit ScriptHost(Options options);
    // Stops the script thread, invalidates and releases the modules, and
    // waits (at most ScriptRuntime::kShutdownWait each) for contexts reloads
    // let go to be destroyed.
    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    void start();
    // Main thread, after `start`; see the steps above. Blocks while the old
    // context goes (at most ScriptRuntime::kShutdownWait for a script that
    // does not stop, plus the modules' invalidation), never for a parse.
    void reload(std::function<void(const ReloadOutcome&)> done = nullptr);

    // Runs the component registered as `moduleName` with `properties`, after the
    // bundle has loaded; reports on stderr when no such component exists.
    void runApplication(const std::string& moduleName, host::Value properties);

    // The module instance with this script name, once created (main queue), else null.
    std::shared_ptr<host::NativeModule> moduleNamed(const std::string& scriptName) const;

    // Evaluates source on the script thread (tests and tools); `done` gets
    // the completion value as JSON text or the exception's report.
    void evaluate(std::string source, std::string sourceName,
                  std::function<void(bool ok, std::string result)> done = nullptr);

    const std::optional<std::filesystem::path>& bundleURL() const { return m_options.bundleURL; }

private:
    class PendingReload;
    std::shared_ptr<ScriptRuntime> runtime() const;

    const Options m_options;
    mutable Mutex m_mutex; // the runtime is swapped on the main thread, read from any
    std::vector<std::pair<std::string, host::Value>> m_applications GUARDED_BY(m_mutex); // to run again after a reload
    std::shared_ptr<ScriptRuntime> m_runtime GUARDED_BY(m_mutex);
    std::shared_ptr<PendingReload> m_pendingReload GUARDED_BY(m_mutex); // the last reload, until answered
    std::vector<std::weak_ptr<ScriptRuntime>> m_letGo; // main thread: runtimes reloads let go
};

} // namespace scripthost
