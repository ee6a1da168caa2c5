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
//     that keeps the thread busy within ScriptContext::kTerminationCheck, and
//     from then on the natives the script calls do nothing. The bundle's
//     read stops at its next chunk (BundleLoader.h).
//  2. The script thread drops the work still waiting, tears the context down
//     and stops. A reload does not wait while the thread is in the engine's
//     evaluation of the bundle (a parse cannot be cut short): the runtime
//     lets go, keeps itself alive, and is destroyed on the main queue once
//     the evaluation has returned and the context has been torn down.
//     Otherwise it waits at most kShutdownWait; a reload's runtime that does
//     not come back by then is let go the same way, with a report. Only a
//     host being destroyed leaves a thread that does not come back behind
//     for the rest of the process, with a report.
//  3. The modules are invalidated, each on its own queue, once no native
//     call of the script is under way.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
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
#include "ThreadSafety.h"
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

    // Main thread, for a runtime a reload let go: waits at most kShutdownWait
    // for its thread to be done and then destroys it; leaves it behind, with
    // a report, when it is not.
    void finishLettingGo();

    // Runtimes alive in the process, those let go and not yet destroyed included.
    static std::size_t liveCount();
    // Where a bundle's load can be.
    enum class LoadStage { Reading, Evaluating /* the engine's parse and first run */ };
    // The loads in `stage` right now, in the process.
    static std::size_t loadsIn(LoadStage stage);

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
    // Main thread: waits for the engine to be done with (at most `wait`) and stops the thread.
    bool stopThread(std::chrono::steady_clock::duration wait);
    // performance.now(): on the monotonic clock, the process's script clock;
    // on another, milliseconds since this runtime was made. Any thread.
    double nowMs() const;
    JSValueRef nativeEvalDone(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeExit(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);

    std::optional<std::filesystem::path> m_bundleURL;
    const bool m_forReload;
    std::atomic<bool> m_shutDown{false};
    std::atomic<bool> m_inEvaluation{false}; // the bundle is in the engine
    std::shared_future<void> m_engineDone;    // the context is torn down (set by shutdown)
    Mutex m_letGoMutex;
    bool m_tornDown GUARDED_BY(m_letGoMutex) = false;
    // Set while a reload lets this runtime go: it keeps itself until its thread is done.
    std::shared_ptr<ScriptRuntime> m_keepAlive GUARDED_BY(m_letGoMutex);
    bool m_leftBehind GUARDED_BY(m_letGoMutex) = false;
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
