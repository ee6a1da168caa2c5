#include "ScriptContext.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "DispatchQueue.h"
#include "JSUtil.h"
#include "RunHooks.h"

// Exported by the engine library, not declared in its public headers.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit, JSShouldTerminateCallback callback,
                                                   void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
JS_EXPORT void JSGlobalContextSetUnhandledRejectionCallback(JSGlobalContextRef ctx, JSObjectRef function, JSValueRef* exception);
}

namespace scripthost {

namespace {

constexpr const char kPreludeSource[] =
#include "Prelude.js.inc"
    ;

} // namespace

// Asked by the engine once a script has run for the time limit; the script
// goes on unless the host is stopping. The engine asks only once per limit,
// so going on sets the limit again.
bool ScriptContext::shouldTerminate(JSContextRef ctx, void* context)
{
    auto* self = static_cast<ScriptContext*>(context);
    if (self->m_terminating.load()) {
        self->m_terminated.store(true);
        return true;
    }
    self->armTermination(JSContextGetGroup(ctx));
    return false;
}

void ScriptContext::armTermination(JSContextGroupRef group)
{
    JSContextGroupSetExecutionTimeLimit(group, std::chrono::duration<double>(kTerminationCheck).count(), shouldTerminate, this);
}

ScriptContext::ScriptContext(const ScriptThread& thread, ConsoleSink console, std::function<double()> nowMs)
    : m_thread(thread)
    , m_console(std::move(console))
    , m_nowMs(std::move(nowMs))
{
}

ScriptContext::~ScriptContext()
{
    // The owner tears down on the script thread; nothing may be left here.
    assert(!m_context);
}

JSClassRef ScriptContext::makeFunctionClass(JSObjectCallAsFunctionCallback call)
{
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "NativeFunction";
    definition.callAsFunction = call;
    return JSClassCreate(&definition); // one per entry point, kept for the process
}

void ScriptContext::addFunctionOfClass(JSObjectRef target, const char* name, JSClassRef functionClass, void* owner)
{
    DCHECK_ON_QUEUE(m_thread);
    m_nativeTargets.push_back(std::make_unique<NativeTarget>(NativeTarget{this, owner}));
    JSObjectRef function = JSObjectMake(m_context, functionClass, m_nativeTargets.back().get());
    setProperty(m_context, target, name, function);
}

void ScriptContext::requestTermination()
{
    {
        MutexLock lock(m_nativeMutex);
        m_nativesOpen = false;
    }
    m_terminating.store(true);
}

bool ScriptContext::waitForNatives(std::chrono::steady_clock::duration wait) NO_THREAD_SAFETY_ANALYSIS
{
    MutexLock lock(m_nativeMutex);
    return m_nativeReturned.wait_for(m_nativeMutex, wait, [this]() NO_THREAD_SAFETY_ANALYSIS { return !m_inNative; });
}

// Only the outermost call takes the lock: the inner ones run inside it.
bool ScriptContext::enterNative()
{
    DCHECK_ON_QUEUE(m_thread);
    if (m_nativeDepth > 0) {
        ++m_nativeDepth;
        return true;
    }
    MutexLock lock(m_nativeMutex);
    if (!m_nativesOpen)
        return false;
    m_inNative = true;
    m_nativeDepth = 1;
    return true;
}

void ScriptContext::leaveNative(bool entered)
{
    if (!entered || --m_nativeDepth > 0)
        return;
    bool awaited = false;
    {
        MutexLock lock(m_nativeMutex);
        m_inNative = false;
        // Only a stop waits (after closing the natives, under this lock):
        // every other call is spared the wake-up.
        awaited = !m_nativesOpen;
    }
    if (awaited)
        m_nativeReturned.notify_all();
}

bool ScriptContext::create(const std::function<void(JSObjectRef natives)>& addNatives)
{
    DCHECK_ON_QUEUE(m_thread);
    m_context = JSGlobalContextCreate(nullptr);
    m_reader = std::make_unique<ValueReader>(m_context);
    armTermination(JSContextGetGroup(m_context));

    JSObjectRef natives = JSObjectMake(m_context, nullptr, nullptr);
    addFunction<ScriptContext, &ScriptContext::nativeRunLockedWork>(natives, "runLockedWork", this);
    m_trampoline = JSValueToObject(m_context, getProperty(m_context, natives, "runLockedWork"), nullptr);
    JSValueProtect(m_context, m_trampoline);
    addFunction<ScriptContext, &ScriptContext::nativePrint>(natives, "print", this);
    addFunction<ScriptContext, &ScriptContext::nativeReportUncaught>(natives, "reportUncaught", this);
    addFunction<ScriptContext, &ScriptContext::nativeNow>(natives, "now", this);
    addNatives(natives);
    installRejectionTracking();

    JSStr source(kPreludeSource);
    JSStr url("host-prelude.js");
    JSValueRef exception = nullptr;
    JSValueRef factory = JSEvaluateScript(m_context, source, nullptr, url, 1, &exception);
    JSValueRef args[] = {JSContextGetGlobalObject(m_context), natives};
    JSValueRef internal = factory && !exception
        ? JSObjectCallAsFunction(m_context, JSValueToObject(m_context, factory, nullptr), nullptr, 2, args, &exception)
        : nullptr;
    if (!internal || exception || !JSValueIsObject(m_context, internal)) {
        // The prelude is ours; failing here is a build defect, not a script error.
        reportError("The script API could not be installed: " +
                    (exception ? describeException(m_context, exception) : std::string("no entry points")));
        return false;
    }
    m_internal = JSValueToObject(m_context, internal, nullptr);
    JSValueProtect(m_context, m_internal);
    return true;
}

void ScriptContext::installRejectionTracking()
{
    // The engine calls this with (promise, reason) for each rejection still
    // unhandled once the microtasks of the current turn have run.
    JSObjectRef tracker = JSObjectMake(m_context, nullptr, nullptr);
    addFunction<ScriptContext, &ScriptContext::nativeUnhandledRejection>(tracker, "track", this);
    JSValueRef exception = nullptr;
    JSGlobalContextSetUnhandledRejectionCallback(
        m_context, JSValueToObject(m_context, getProperty(m_context, tracker, "track"), nullptr), &exception);
    if (exception)
        reportError("Unhandled promise rejections will not be reported: " + describeException(m_context, exception));
}

void ScriptContext::teardown()
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_context)
        return;
    for (auto& [id, value] : m_protected)
        JSValueUnprotect(m_context, value);
    m_protected.clear();
    if (m_internal)
        JSValueUnprotect(m_context, m_internal);
    m_internal = nullptr;
    m_entryPoints.clear();
    m_reader.reset(); // it unprotects its functions: before the context goes
    if (m_trampoline)
        JSValueUnprotect(m_context, m_trampoline);
    m_trampoline = nullptr;
    JSContextGroupClearExecutionTimeLimit(JSContextGetGroup(m_context));
    JSGlobalContextRelease(m_context);
    m_context = nullptr;
}

std::uint64_t ScriptContext::protect(JSValueRef value)
{
    DCHECK_ON_QUEUE(m_thread);
    JSValueProtect(m_context, value);
    std::uint64_t id = m_nextProtectId++;
    m_protected.emplace(id, value);
    return id;
}

void ScriptContext::release(std::uint64_t id)
{
    DCHECK_ON_QUEUE(m_thread);
    auto it = m_protected.find(id);
    if (it == m_protected.end())
        return;
    if (m_context)
        JSValueUnprotect(m_context, it->second);
    m_protected.erase(it);
}

JSValueRef ScriptContext::lookup(std::uint64_t id) const
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_context)
        return nullptr;
    auto it = m_protected.find(id);
    return it == m_protected.end() ? nullptr : it->second;
}

void ScriptContext::runWithEngineLock(const std::function<void()>& work)
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_context || !m_trampoline) {
        work();
        return;
    }
    m_lockedWork = &work;
    JSObjectCallAsFunction(m_context, m_trampoline, nullptr, 0, nullptr, nullptr);
    m_lockedWork = nullptr;
}

JSValueRef ScriptContext::nativeRunLockedWork(JSContextRef ctx, std::size_t, const JSValueRef[], JSValueRef*)
{
    if (m_lockedWork)
        (*m_lockedWork)();
    return JSValueMakeUndefined(ctx);
}

JSValueRef ScriptContext::evaluateScript(const std::string& source, const std::string& sourceName, JSValueRef* exception)
{
    DCHECK_ON_QUEUE(m_thread);
    JSStr code(source);
    JSStr url(sourceName);
    return JSEvaluateScript(m_context, code, nullptr, url, 1, exception);
}

JSValueRef ScriptContext::evaluateScript(std::u16string_view source, const std::string& sourceName, JSValueRef* exception)
{
    DCHECK_ON_QUEUE(m_thread);
    static const JSChar kEmpty = 0;
    JSStr code(JSStringCreateWithCharacters(source.empty() ? &kEmpty : reinterpret_cast<const JSChar*>(source.data()),
                                            source.size()));
    JSStr url(sourceName);
    return JSEvaluateScript(m_context, code, nullptr, url, 1, exception);
}

JSValueRef ScriptContext::callInternal(const char* name, const JSValueRef* args, std::size_t count)
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_context || !m_internal)
        return nullptr;
    // Each entry point is looked up once: a lookup by name is three engine
    // calls, each taking the engine's lock, on every settlement run, event
    // run and timer. The prelude's entry points never change, and the
    // object holding them, which no script can reach, keeps them alive.
    JSObjectRef function = nullptr;
    for (const auto& [known, fn] : m_entryPoints)
        if (known == name) {
            function = fn;
            break;
        }
    if (!function) {
        JSValueRef fn = getProperty(m_context, m_internal, name);
        if (!fn || !JSValueIsObject(m_context, fn))
            return nullptr;
        function = JSValueToObject(m_context, fn, nullptr);
        m_entryPoints.emplace_back(name, function);
    }
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(m_context, function, m_internal, count, args, &exception);
    if (exception) {
        // A script stopped at shutdown is said so once, by the owner.
        if (!terminationRequested())
            reportUncaught("Uncaught " + describeException(m_context, exception));
        return nullptr;
    }
    return result;
}

void ScriptContext::print(const std::string& level, const std::string& text)
{
    if (m_console) {
        m_console(level, text);
    } else {
        FILE* out = level == "warn" || level == "error" ? stderr : stdout;
        std::fprintf(out, "%s\n", text.c_str());
        std::fflush(out);
    }
    if (auto& hook = runHooks().console)
        hook(level, text);
}

void ScriptContext::reportError(const std::string& text)
{
    print("error", text);
}

void ScriptContext::reportUncaught(const std::string& text)
{
    print("error", text);
    if (auto& hook = runHooks().uncaughtError)
        hook(text);
}

JSValueRef ScriptContext::nativePrint(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (argc >= 2)
        print(stringOf(ctx, argv[0]), stringOf(ctx, argv[1]));
    return JSValueMakeUndefined(ctx);
}

JSValueRef ScriptContext::nativeReportUncaught(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (argc >= 1)
        reportUncaught(stringOf(ctx, argv[0]));
    return JSValueMakeUndefined(ctx);
}

JSValueRef ScriptContext::nativeNow(JSContextRef ctx, std::size_t, const JSValueRef[], JSValueRef*)
{
    return JSValueMakeNumber(ctx, m_nowMs());
}

JSValueRef ScriptContext::nativeUnhandledRejection(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    // The prelude's inspection prints any reason, also one that throws when read.
    JSValueRef reason = argc >= 2 ? argv[1] : JSValueMakeUndefined(ctx);
    JSValueRef text = callInternal("describe", &reason, 1);
    reportUncaught("Unhandled promise rejection: " + (text ? stringOf(ctx, text) : stringOf(ctx, reason)));
    return JSValueMakeUndefined(ctx);
}

} // namespace scripthost
