#pragma once
// The script host's runtime: puts the engine context, the module bridge and
// the timers together on one script thread, and runs the start, the bundle
// load, the work callers hand in, and the shutdown.
//
// Start (main thread): the context is made on the script thread while the
// modules are created on the main queue; once both are done the modules are
// installed and the bundle evaluated on the script thread. Work handed in
// before the load has been attempted waits for it.
//
// Shutdown (the owner's thread) never waits without a bound:
//  1. Any script still running is asked to stop; the engine stops a script
//     that keeps the thread busy within ScriptContext::kTerminationCheck.
//  2. The context is torn down on the script thread, and the thread stopped.
//     When the thread does not come back within kShutdownWait it is left
//     behind, with a report, and the shutdown goes on.
//  3. The modules are invalidated, each on its own queue.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ModuleBridge.h"
#include "NativeModule.h"
#include "ScriptContext.h"
#include "ScriptHost.h"
#include "ScriptThread.h"
#include "ScriptTimers.h"
#include "Value.h"

namespace scripthost {

class ScriptRuntime : public std::enable_shared_from_this<ScriptRuntime> {
public:
    using ConsoleSink = ScriptContext::ConsoleSink;
    using EvalDone = std::function<void(bool ok, std::string result)>;

    static constexpr std::chrono::seconds kShutdownWait{5};

    // `clock` null: the monotonic clock.
    ScriptRuntime(std::optional<std::filesystem::path> bundleURL, ConsoleSink console,
                  std::shared_ptr<HostClock> clock = nullptr, bool forReload = false);
    ~ScriptRuntime();

    // Main thread, from the host's start.
    void start();
    // Blocks until the script thread has stopped (or been left behind) and
    // the modules are released.
    // `forReload`: a reload's teardown (ModuleBridge::invalidateModules).
    void shutdown(bool forReload = false);

    // Any thread; each runs on the script thread once the load was attempted.
    void runApplication(const std::string& moduleName, host::Value properties);
    void evaluate(std::string source, std::string sourceName, EvalDone done);
    // Any thread; runs on the script thread once the load was attempted
    // (after whatever was handed in before it), with whether it loaded.
    void whenLoadAttempted(std::function<void(bool loaded)> done);

    std::shared_ptr<host::NativeModule> moduleNamed(const std::string& name) const;

private:
    // Script thread.
    void createContext();
    void loadBundle();
    void failLoad(const std::string& why);
    void finishLoad();
    // Main queue: posts `name` unless this runtime has been shut down by
    // then, so a reload never hears the context before it.
    void postNotification(const char* name);
    void whenLoaded(std::function<void()> task);
    void teardown();
    // performance.now(): on the monotonic clock, the process's script clock;
    // on another, milliseconds since this runtime was made. Any thread.
    double nowMs() const;
    JSValueRef nativeEvalDone(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeExit(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);

    std::optional<std::filesystem::path> m_bundleURL;
    const bool m_forReload;
    std::atomic<bool> m_shutDown{false};
    std::shared_ptr<HostClock> m_clock;
    HostClock::TimePoint m_clockOrigin; // for a clock other than the monotonic one
    ScriptThread m_thread;
    ScriptContext m_context;
    ModuleBridge m_bridge;
    ScriptTimers m_timers;

    // Script thread only.
    bool m_contextCreated = false;
    bool m_loadAttempted = false;
    bool m_loaded = false;
    std::vector<std::function<void()>> m_afterLoad;
    std::uint64_t m_nextEvalToken = 1;
    std::unordered_map<std::uint64_t, EvalDone> m_pendingEvals;
};

} // namespace scripthost
