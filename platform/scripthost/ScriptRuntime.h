#pragma once
// The engine side of the script host: one JavaScript context on the script
// thread, the module table, and the values native code holds on to.
//
// Script functions held by native code (a pending promise's resolve and
// reject, callbacks) are protected in a table keyed by number and released
// on the script thread when native code lets go of them, never from a
// finalizer; at shutdown whatever is left is released before the context.
#include <JavaScriptCore/JavaScript.h>

#include <asio/steady_timer.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ModuleRegistry.h"
#include "NativeModule.h"
#include "ScriptThread.h"
#include "ValueConversion.h"
#include "Value.h"

namespace scripthost {

class ScriptRuntime : public std::enable_shared_from_this<ScriptRuntime> {
public:
    using ConsoleSink = std::function<void(const std::string& level, const std::string& text)>;
    using EvalDone = std::function<void(bool ok, std::string result)>;

    struct ModuleRecord {
        const host::ModuleClass* moduleClass;
        std::shared_ptr<host::NativeModule> instance;
        std::shared_ptr<DispatchQueue> queue;
        host::Value constants;
        std::vector<std::function<void()>> pendingCalls; // script thread: calls of this turn
    };

    ScriptRuntime(std::optional<std::filesystem::path> bundleURL, ConsoleSink console);
    ~ScriptRuntime();

    // Main thread, from the host's start: creates the modules, then loads the bundle.
    void start();
    // Stops the script thread and releases the modules; blocks until done.
    void shutdown();

    void runApplication(const std::string& moduleName, host::Value properties);
    void evaluate(std::string source, std::string sourceName, EvalDone done);
    std::shared_ptr<host::NativeModule> moduleNamed(const std::string& name) const;

    // From any thread.
    void postToScript(std::function<void()> task);
    // Answers to the script (settlements, callbacks, events, releases): run
    // on the script thread in the order posted, in batches.
    void postAnswer(std::function<void()> task);
    // Script thread: called back by the trampoline with the engine's lock held.
    void runLockedWork()
    {
        if (m_lockedWork)
            (*m_lockedWork)();
    }
    void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body);

    // Script thread: protected function table.
    std::uint64_t protect(JSValueRef value);
    void release(std::uint64_t id);
    JSValueRef lookup(std::uint64_t id) const;
    JSGlobalContextRef context() const { return m_context; }
    void report(const std::string& text); // console-style error on stderr (or the sink)
    void print(const std::string& level, const std::string& text);
    // An uncaught exception: reported, then handed to the run hook, if any.
    void reportUncaught(const std::string& text);
    // Calls an entry point of the script API, reporting what it throws.
    void callInternalPublic(const char* name, const JSValueRef* args, std::size_t count);

    // Native entry points of the script API (script thread).
    JSValueRef nativeCall(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);
    void setTimer(std::uint64_t id, double ms, bool repeats);
    void clearTimer(std::uint64_t id);
    void evalDone(std::uint64_t token, bool ok, std::string text);

private:
    void createModules();          // main thread
    void loadBundle();             // script thread
    void installAPI();             // script thread
    void failLoad(const std::string& why);
    void whenLoaded(std::function<void()> task); // script thread
    void armTimer(std::uint64_t id, std::chrono::steady_clock::duration delay, bool repeats);
    void teardownContext();        // script thread
    void drainAnswers();           // script thread
    void queueCall(std::size_t moduleId, std::function<void()> call); // script thread
    void flushCalls();             // script thread
    void runWithEngineLock(const std::function<void()>& work);

    std::optional<std::filesystem::path> m_bundleURL;
    ConsoleSink m_console;
    ScriptThread m_thread;
    std::atomic<bool> m_shutDown{false};

    // Written on the main thread before the load is posted, read-only after.
    std::vector<ModuleRecord> m_modules;
    mutable std::mutex m_modulesMutex; // for moduleNamed from other threads
    std::shared_ptr<host::ScriptChannel> m_channel;

    // Script thread only.
    JSGlobalContextRef m_context = nullptr;
    JSObjectRef m_internal = nullptr; // the prelude's entry points, protected
    JSStringRef m_lengthKey = nullptr;
    std::unique_ptr<ValueReader> m_reader;
    JSObjectRef m_trampoline = nullptr; // a native function, protected
    const std::function<void()>* m_lockedWork = nullptr;

    std::vector<std::size_t> m_modulesWithCalls; // script thread
    bool m_flushScheduled = false;

    std::mutex m_answersMutex;
    std::vector<std::function<void()>> m_answers;
    bool m_answersScheduled = false;
    bool m_loadAttempted = false;
    std::vector<std::function<void()>> m_afterLoad;
    std::uint64_t m_nextProtectId = 1;
    std::unordered_map<std::uint64_t, JSValueRef> m_protected;
    std::map<std::uint64_t, std::unique_ptr<asio::steady_timer>> m_timers;
    std::uint64_t m_nextEvalToken = 1;
    std::unordered_map<std::uint64_t, EvalDone> m_pendingEvals;
};

} // namespace scripthost
