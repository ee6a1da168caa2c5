#pragma once
// The module bridge: the native modules, the script's calls to them and
// their answers.
//
// Guarantees:
// - Modules are created once, on the main queue, in registry order, before
//   the bundle loads; each gets its method queue and a channel for events.
// - Calls made during one turn of the script thread go to each module's
//   queue together, in call order, at the end of the turn. A refused call
//   (unknown method, wrong argument count or kind, a value the rules refuse)
//   throws a TypeError at the call site and never reaches the module.
// - Answers (settlements, callbacks, events, releases) posted from any thread
//   run on the script thread in the order posted, in batches whose
//   microtasks run once, at the end. A run of events, or of settlements,
//   crosses into the script once, as a list; its listeners are still called
//   in order, each once.
// - A batch ends after kAnswerSlice of work or kAnswersPerTurn answers, and
//   the rest waits for the thread's next turn: timers and other work due
//   meanwhile run in between, so a burst of answers cannot starve them.
// - An event reaches the listeners the script has when it arrives on the
//   script thread; one that reaches none is dropped, and logged for an
//   emitter that counts its listeners (EventEmitter.h).
// - A promise method's promise settles once, with the first of its resolve
//   or reject; one whose handlers native code lets go unsettled stays
//   pending, and the script forgets it.
// - A module method that throws a C++ exception rejects its promise (or is
//   reported) instead of ending the process.
#include <JavaScriptCore/JavaScript.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ErrorRecord.h"
#include "ModuleRegistry.h"
#include "NativeModule.h"
#include "ScriptContext.h"
#include "ScriptSinks.h"
#include "ScriptThread.h"
#include "ThreadSafety.h"
#include "Value.h"

namespace scripthost {

class ModuleBridge {
public:
    // Work on answers in one turn of the script thread, at most; the
    // microtasks that work starts run after it, in the same turn, and take
    // about as long again.
    static constexpr std::chrono::milliseconds kAnswerSlice{1};
    static constexpr std::size_t kAnswersPerTurn = 1024;
    // Events, or settlements, handed to the script in one crossing, at most.
    static constexpr std::size_t kCrossingLength = 256;

    // Its promise's handlers were let go unsettled: the script forgets the call.
    struct Dropped {};
    // What becomes of the pending call `call` in the script's table.
    struct Settlement {
        std::uint64_t call;
        // A resolve's value or a rejection's record; the record, far larger,
        // is held apart so that every queued answer stays small.
        std::variant<host::Value, std::unique_ptr<host::ErrorRecord>, Dropped> argument;
    };

    ModuleBridge(ScriptThread& thread, ScriptContext& context);

    // The owner's shared handle on this bridge; promise and callback sinks
    // hold it weakly, so an answer after shutdown goes nowhere.
    void setSelf(std::weak_ptr<ModuleBridge> self) { m_self = std::move(self); }

    // Main queue: creates and attaches every registered module; `forReload`
    // marks them as made for a reloaded script.
    void createModules(bool forReload);
    // Script thread: gives the prelude the module table (names, methods,
    // constants) and one native function per method.
    void installModules();
    // Any thread.
    std::shared_ptr<host::NativeModule> moduleNamed(const std::string& name) const;
    void postAnswer(std::function<void()> task);
    void postSettlement(Settlement settlement);
    void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body);
    // Main thread, after the script thread has stopped: invalidates each
    // module on its own queue (waiting at most `perModule` for each), then
    // releases them.
    // `forReload`: the teardown is a reload's (NativeModule::invalidatingForReload).
    void invalidateModules(std::chrono::milliseconds perModule, bool forReload);

    ScriptContext& context() { return m_context; }
    // Script thread.
    RejectionErrors& rejectionErrors() { return m_rejectionErrors; }

private:
    struct ModuleRecord {
        const host::ModuleClass* moduleClass;
        std::shared_ptr<host::NativeModule> instance;
        std::shared_ptr<DispatchQueue> queue;
        host::Value constants;
        std::vector<std::function<void()>> pendingCalls; // script thread: calls of this turn
    };

    // A method's native function carries its ids, so a call reads no ids
    // from the script: each engine call costs a lock taken and given back.
    struct MethodEntry {
        ModuleBridge* bridge;
        std::size_t module;
        std::size_t method;
    };
    static JSValueRef callMethod(JSContextRef ctx, JSObjectRef function, JSObjectRef, std::size_t argc,
                                 const JSValueRef argv[], JSValueRef* exception);
    JSValueRef nativeCall(JSContextRef ctx, const MethodEntry& entry, std::size_t argc, const JSValueRef argv[],
                          JSValueRef* exception);
    struct Event {
        std::string moduleName;
        std::string eventName;
        std::optional<host::Value> body;
    };
    using Answer = std::variant<std::function<void()>, Event, Settlement>;

    void queueCall(std::size_t moduleId, std::function<void()> call);
    void flushCalls();
    void post(Answer answer);
    void drainAnswers();
    // Run the answers from `from` on, a single task or a run of one kind,
    // and answer where the next one starts.
    std::size_t dispatchEvents(std::size_t from, std::size_t end);
    std::size_t settle(std::size_t from, std::size_t end);
    void logUnheard(JSContextRef ctx, JSObjectRef positions, std::size_t from, std::size_t end);

    ScriptThread& m_thread;
    ScriptContext& m_context;
    std::weak_ptr<ModuleBridge> m_self;
    std::shared_ptr<host::ScriptChannel> m_channel;

    // Written on the main queue before the load is posted, read-only after
    // until shutdown; the mutex is for moduleNamed from other threads.
    std::vector<ModuleRecord> m_modules;
    mutable std::mutex m_modulesMutex;
    // Also written before the load is posted: emitters whose unheard events are logged.
    std::unordered_set<std::string> m_countingEmitters;

    // Script thread only.
    JSStringRef m_lengthKey = nullptr;
    // The functions' private data; they may outlive the modules, not the bridge.
    std::vector<std::unique_ptr<MethodEntry>> m_methodEntries;
    // A promise call's id: its slot in the script's table of pending calls.
    // An id is free again once its settlement has run in the script.
    std::uint64_t m_nextCallId = 0;
    std::vector<std::uint64_t> m_freeCallIds;
    RejectionErrors m_rejectionErrors{m_context};
    std::vector<std::size_t> m_modulesWithCalls;
    bool m_flushScheduled = false;

    // Promise and callback sinks answer from any thread. Answers wait in
    // chunks of kAnswersPerTurn, so a post never moves those already
    // queued: one list growing through a burst moved megabytes under the
    // lock while the script thread waited on it, a turn's length and more.
    Mutex m_answersMutex;
    std::deque<std::vector<Answer>> m_answers GUARDED_BY(m_answersMutex);
    // Emptied chunks kept for the next ones, a few at most.
    static constexpr std::size_t kSpareChunks = 2;
    std::vector<std::vector<Answer>> m_spareChunks GUARDED_BY(m_answersMutex);
    bool m_answersScheduled GUARDED_BY(m_answersMutex) = false;
    // Script thread only: the chunk taken from m_answers, run up to m_taken.
    std::vector<Answer> m_batch;
    std::size_t m_taken = 0;
};

} // namespace scripthost
