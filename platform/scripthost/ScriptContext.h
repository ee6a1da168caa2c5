#pragma once
// The engine context of a script host: one global context, the script API's
// JavaScript half (the prelude) installed in it, the table of script values
// native code holds on to, and the way out for script errors.
//
// Guarantees:
// - Everything but construction and `requestTermination` runs on the script thread (checked in debug builds).
// - A protected value stays alive until it is released by its id, or until
//   `teardown`, which releases whatever is left before the context goes.
//   Releases happen on the script thread, never from a finalizer.
// - Uncaught exceptions and unhandled promise rejections are each reported
//   once: as an "error" line to the console sink (stderr without one), and
//   to the run hook for them when one is set (RunHooks.h).
// - Once `requestTermination` has been called, script that runs for more
//   than kTerminationCheck of the thread's time is stopped by the engine, and
//   every native function the script calls (the script API's and, through
//   NativeCall, the modules') does nothing and answers undefined. Once
//   `waitForNatives` has answered true, no native call of the script is
//   under way, so the host may take down what they use while the script
//   thread is still busy in the engine.
#include <JavaScriptCore/JavaScript.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ScriptHost.h"
#include "ScriptThread.h"
#include "ThreadSafety.h"
#include "ValueConversion.h"

namespace scripthost {

class ScriptContext {
public:
    using ConsoleSink = std::function<void(const std::string& level, const std::string& text)>;
    // The signature of a native function's body; `Owner` is whoever added it.
    template<typename Owner>
    using Entry = JSValueRef (Owner::*)(JSContextRef, std::size_t argc, const JSValueRef argv[], JSValueRef* exception);

    // How often a long-running script looks at whether it should stop.
    static constexpr std::chrono::milliseconds kTerminationCheck{100};

    // `nowMs` answers performance.now(), on the script thread.
    ScriptContext(const ScriptThread& thread, ConsoleSink console, std::function<double()> nowMs);
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    // Makes the context, has `addNatives` put the native functions on the
    // object the prelude receives, and runs the prelude. False, reported,
    // when the prelude could not be installed (a build defect).
    bool create(const std::function<void(JSObjectRef natives)>& addNatives);
    // Releases every protected value, then the context.
    void teardown();

    // Null before `create` and after `teardown`.
    JSGlobalContextRef get() const { return m_context; }
    // True once the prelude's entry points are in place.
    bool ready() const { return m_internal != nullptr; }
    // Reads script values for native code; made before any script runs.
    ValueReader& reader() { return *m_reader; }

    std::uint64_t protect(JSValueRef value);
    void release(std::uint64_t id);
    // Null when the id is unknown or the context is gone.
    JSValueRef lookup(std::uint64_t id) const;

    // Runs `work` inside one native call, so due microtasks run once, after
    // the whole batch. (The engine gives up its lock around every native
    // call; each engine call inside takes it again, so batches cross as few
    // times as they can.)
    void runWithEngineLock(const std::function<void()>& work);
    // Evaluates `source`; `exception` gets what it threw.
    JSValueRef evaluateScript(const std::string& source, const std::string& sourceName, JSValueRef* exception);
    JSValueRef evaluateScript(std::u16string_view source, const std::string& sourceName, JSValueRef* exception);
    // Calls an entry point of the prelude; what it throws is reported as
    // uncaught. Answers its result, or null when it threw.
    JSValueRef callInternal(const char* name, const JSValueRef* args, std::size_t count);

    void print(const std::string& level, const std::string& text);
    // A console-style error of the host itself (a load failure, a native fault).
    void reportError(const std::string& text);
    // An uncaught exception or unhandled rejection.
    void reportUncaught(const std::string& text);

    // Any thread: from now on a script that keeps the thread busy is
    // stopped, and the natives it calls do nothing.
    void requestTermination();
    bool terminationRequested() const { return m_terminating.load(); }
    // Any thread, after `requestTermination`: waits at most `wait` for a
    // native call under way to return; true once none is.
    bool waitForNatives(std::chrono::steady_clock::duration wait);

    // Script thread: held by each native function while it runs; false
    // (and the function must do nothing) once termination was requested.
    class NativeCall {
    public:
        explicit NativeCall(ScriptContext& context) : m_context(context), m_open(context.enterNative()) {}
        ~NativeCall() { m_context.leaveNative(m_open); }
        NativeCall(const NativeCall&) = delete;
        NativeCall& operator=(const NativeCall&) = delete;
        explicit operator bool() const { return m_open; }

    private:
        ScriptContext& m_context;
        bool m_open;
    };
    // Whether the engine stopped a script because termination was requested.
    bool wasTerminated() const { return m_terminated.load(); }

    // Adds the native function `name` to `target`; calls reach
    // `(owner->*E)(...)` on the script thread.
    template<typename Owner, Entry<Owner> E>
    void addFunction(JSObjectRef target, const char* name, Owner* owner)
    {
        static JSClassRef functionClass = makeFunctionClass(&callEntry<Owner, E>);
        addFunctionOfClass(target, name, functionClass, owner);
    }

private:
    // What a native function's object holds.
    struct NativeTarget {
        ScriptContext* context;
        void* owner;
    };
    template<typename Owner, Entry<Owner> E>
    static JSValueRef callEntry(JSContextRef ctx, JSObjectRef function, JSObjectRef, std::size_t argc,
                                const JSValueRef argv[], JSValueRef* exception)
    {
        auto* target = static_cast<NativeTarget*>(JSObjectGetPrivate(function));
        if (!target)
            return JSValueMakeUndefined(ctx);
        NativeCall call(*target->context);
        if (!call)
            return JSValueMakeUndefined(ctx);
        return (static_cast<Owner*>(target->owner)->*E)(ctx, argc, argv, exception);
    }
    bool enterNative();
    void leaveNative(bool entered);
    static JSClassRef makeFunctionClass(JSObjectCallAsFunctionCallback call);
    void addFunctionOfClass(JSObjectRef target, const char* name, JSClassRef functionClass, void* owner);
    void installRejectionTracking();
    static bool shouldTerminate(JSContextRef, void* context);
    void armTermination(JSContextGroupRef group);

    // Native entry points of the prelude.
    JSValueRef nativePrint(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeReportUncaught(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeNow(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeRunLockedWork(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);
    JSValueRef nativeUnhandledRejection(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*);

    const ScriptThread& m_thread;
    ConsoleSink m_console;
    std::function<double()> m_nowMs;
    std::atomic<bool> m_terminating{false};
    std::atomic<bool> m_terminated{false};
    int m_nativeDepth = 0; // script thread: native calls nested in the one under way
    Mutex m_nativeMutex;
    std::condition_variable_any m_nativeReturned;
    bool m_nativesOpen GUARDED_BY(m_nativeMutex) = true;
    bool m_inNative GUARDED_BY(m_nativeMutex) = false;
    // One per native function made; they live as long as this object, past the context.
    std::vector<std::unique_ptr<NativeTarget>> m_nativeTargets;

    JSGlobalContextRef m_context = nullptr;
    JSObjectRef m_internal = nullptr;   // the prelude's entry points, protected
    // The entry points called so far, by name.
    std::vector<std::pair<std::string, JSObjectRef>> m_entryPoints;
    JSObjectRef m_trampoline = nullptr; // a native function, protected
    const std::function<void()>* m_lockedWork = nullptr;
    std::unique_ptr<ValueReader> m_reader;
    std::uint64_t m_nextProtectId = 1;
    std::unordered_map<std::uint64_t, JSValueRef> m_protected;
};

} // namespace scripthost
