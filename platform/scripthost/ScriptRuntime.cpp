#include "ScriptRuntime.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

#include "ErrorRecord.h"
#include "JSUtil.h"
#include "NSNotificationCenter.h"
#include "RunHooks.h"
#include "RunLoop.h"
#include "ScriptHost.h"
#include "ValueConversion.h"

namespace scripthost {

namespace {

constexpr const char kPreludeSource[] =
#include "Prelude.js.inc"
    ;

// The runtime that owns the script thread we are on; each runtime has its own thread.
thread_local ScriptRuntime* tRuntime = nullptr;

constexpr std::uintmax_t kMaxBundleBytes = 256u << 20; // far above any real bundle

class RuntimeChannel final : public host::ScriptChannel {
public:
    explicit RuntimeChannel(std::weak_ptr<ScriptRuntime> runtime) : m_runtime(std::move(runtime)) {}
    void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body) override
    {
        if (auto runtime = m_runtime.lock())
            runtime->sendEvent(moduleName, eventName, std::move(body));
    }

private:
    std::weak_ptr<ScriptRuntime> m_runtime;
};

// A pending promise: its resolve and reject stay protected until the last
// PromiseResolveBlock/PromiseRejectBlock copy is gone.
class ScriptPromiseSink final : public host::PromiseSink {
public:
    ScriptPromiseSink(std::weak_ptr<ScriptRuntime> runtime, std::uint64_t resolveId, std::uint64_t rejectId)
        : m_runtime(std::move(runtime)), m_resolveId(resolveId), m_rejectId(rejectId)
    {
    }
    ~ScriptPromiseSink() override
    {
        if (m_settled)
            return; // the settling task released both functions
        if (auto runtime = m_runtime.lock()) {
            auto* rt = runtime.get();
            rt->postAnswer([rt, a = m_resolveId, b = m_rejectId] {
                rt->release(a);
                rt->release(b);
            });
        }
    }
    void resolve(host::Value value) override
    {
        if (auto runtime = m_runtime.lock()) {
            m_settled = true;
            auto* rt = runtime.get();
            rt->postAnswer([rt, id = m_resolveId, other = m_rejectId, value = std::move(value)] {
                JSValueRef fn = rt->lookup(id);
                if (fn) {
                    JSContextRef ctx = rt->context();
                    // nil reaches the script as no value.
                    JSValueRef arg = value.is_null() ? JSValueMakeUndefined(ctx) : toJS(ctx, value);
                    JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), nullptr, 1, &arg, nullptr);
                }
                rt->release(id);
                rt->release(other);
            });
        }
    }
    void reject(host::Rejection rejection) override
    {
        if (auto runtime = m_runtime.lock()) {
            m_settled = true;
            auto* rt = runtime.get();
            rt->postAnswer([rt, id = m_rejectId, other = m_resolveId, rejection = std::move(rejection)] {
                JSValueRef fn = rt->lookup(id);
                if (!fn)
                    return;
                JSContextRef ctx = rt->context();
                host::Value record = host::makeErrorRecord(rejection);
                JSValueRef message = makeString(ctx, record["message"].get<std::string>());
                JSObjectRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
                for (const char* key : {"code", "domain", "userInfo", "nativeStackIOS"})
                    setProperty(ctx, error, key, toJS(ctx, record[key]));
                JSValueRef arg = error;
                JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), nullptr, 1, &arg, nullptr);
                rt->release(id);
                rt->release(other);
            });
        }
    }

private:
    std::weak_ptr<ScriptRuntime> m_runtime;
    std::uint64_t m_resolveId;
    std::uint64_t m_rejectId;
    bool m_settled = false; // set by the one settling call, read by the last owner
};

class ScriptCallbackSink final : public host::CallbackSink {
public:
    ScriptCallbackSink(std::weak_ptr<ScriptRuntime> runtime, std::uint64_t id) : m_runtime(std::move(runtime)), m_id(id) {}
    ~ScriptCallbackSink() override
    {
        if (auto runtime = m_runtime.lock()) {
            auto* rt = runtime.get();
            rt->postAnswer([rt, id = m_id] { rt->release(id); });
        }
    }
    void invoke(host::Value arguments) override
    {
        if (auto runtime = m_runtime.lock()) {
            auto* rt = runtime.get();
            rt->postAnswer([rt, id = m_id, arguments = std::move(arguments)] {
                JSValueRef fn = rt->lookup(id);
                if (!fn)
                    return;
                JSContextRef ctx = rt->context();
                JSValueRef args[] = {fn, toJS(ctx, arguments)};
                rt->callInternalPublic("invokeCallback", args, 2);
            });
        }
    }

private:
    std::weak_ptr<ScriptRuntime> m_runtime;
    std::uint64_t m_id;
};

ScriptRuntime* runtimeOf(JSContextRef)
{
    return tRuntime;
}

double numberArg(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], std::size_t i)
{
    return i < argc ? JSValueToNumber(ctx, argv[i], nullptr) : 0;
}

JSValueRef nativePrint(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx); rt && argc >= 2)
        rt->print(describe(ctx, argv[0]), describe(ctx, argv[1]));
    return JSValueMakeUndefined(ctx);
}

// An uncaught exception's report line: printed, then handed to the run hook.
JSValueRef nativeReportUncaught(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx); rt && argc >= 1)
        rt->reportUncaught(describe(ctx, argv[0]));
    return JSValueMakeUndefined(ctx);
}

// host.exit(status); the prelude has checked the status.
JSValueRef nativeExit(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto& exit = runHooks().exit; exit && argc >= 1)
        exit(static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef nativeTrampoline(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx))
        rt->runLockedWork();
    return JSValueMakeUndefined(ctx);
}

JSValueRef nativeNow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    return JSValueMakeNumber(ctx, monotonicNowMs());
}

JSValueRef nativeSetTimer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx); rt && argc >= 3)
        rt->setTimer(static_cast<std::uint64_t>(numberArg(ctx, argc, argv, 0)), numberArg(ctx, argc, argv, 1),
                     JSValueToBoolean(ctx, argv[2]));
    return JSValueMakeUndefined(ctx);
}

JSValueRef nativeClearTimer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx))
        rt->clearTimer(static_cast<std::uint64_t>(numberArg(ctx, argc, argv, 0)));
    return JSValueMakeUndefined(ctx);
}

JSValueRef nativeCallMethod(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef* exception)
{
    if (auto* rt = runtimeOf(ctx))
        return rt->nativeCall(ctx, argc, argv, exception);
    return JSValueMakeUndefined(ctx);
}

JSValueRef nativeEvalDone(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto* rt = runtimeOf(ctx); rt && argc >= 3)
        rt->evalDone(static_cast<std::uint64_t>(numberArg(ctx, argc, argv, 0)), JSValueToBoolean(ctx, argv[1]),
                     describe(ctx, argv[2]));
    return JSValueMakeUndefined(ctx);
}

std::string kindName(host::ArgumentKind kind)
{
    switch (kind) {
    case host::ArgumentKind::Number: return "a number";
    case host::ArgumentKind::Boolean: return "a boolean";
    case host::ArgumentKind::String: return "a string";
    case host::ArgumentKind::Function: return "a function";
    case host::ArgumentKind::Any: break;
    }
    return "a value";
}

} // namespace

double monotonicNowMs()
{
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin).count();
}

ScriptRuntime::ScriptRuntime(std::optional<std::filesystem::path> bundleURL, ConsoleSink console)
    : m_bundleURL(std::move(bundleURL))
    , m_console(std::move(console))
{
}

ScriptRuntime::~ScriptRuntime()
{
    shutdown();
}

void ScriptRuntime::start()
{
    m_channel = std::make_shared<RuntimeChannel>(weak_from_this());
    std::weak_ptr<ScriptRuntime> weak = weak_from_this();
    // Modules are made on the main queue, which the launch keeps turning.
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self || self->m_shutDown.load())
            return;
        self->createModules();
        auto* rt = self.get();
        rt->postToScript([rt] { rt->loadBundle(); });
    });
}

void ScriptRuntime::createModules()
{
    std::vector<ModuleRecord> records;
    for (const auto& moduleClass : host::ModuleRegistry::modules()) {
        ModuleRecord record{&moduleClass, moduleClass.make(), nullptr, nullptr};
        record.queue = record.instance->methodQueue();
        if (!record.queue)
            record.queue = DispatchQueue::makeSerial(moduleClass.scriptName());
        record.instance->attach(moduleClass.scriptName(), m_channel, record.queue);
        // Read on the main thread, as main-queue set-up modules expect.
        record.constants = record.instance->constantsToExport();
        if (!record.constants.is_object())
            record.constants = nullptr;
        records.push_back(std::move(record));
    }
    std::lock_guard lock(m_modulesMutex);
    m_modules = std::move(records);
}

std::shared_ptr<host::NativeModule> ScriptRuntime::moduleNamed(const std::string& name) const
{
    std::lock_guard lock(m_modulesMutex);
    for (auto& record : m_modules)
        if (record.moduleClass->scriptName() == name)
            return record.instance;
    return nullptr;
}

void ScriptRuntime::postToScript(std::function<void()> task)
{
    m_thread.post(std::move(task));
}

void ScriptRuntime::postAnswer(std::function<void()> task)
{
    {
        std::lock_guard lock(m_answersMutex);
        m_answers.push_back(std::move(task));
        if (m_answersScheduled)
            return;
        m_answersScheduled = true;
    }
    postToScript([this] { drainAnswers(); });
}

void ScriptRuntime::drainAnswers()
{
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(m_answersMutex);
        batch.swap(m_answers);
        m_answersScheduled = false;
    }
    if (batch.empty())
        return;
    // Inside one native call the engine's lock is held throughout, so the
    // batch pays for taking it (and for running due microtasks) once.
    runWithEngineLock([&] {
        for (auto& task : batch)
            task();
    });
}

void ScriptRuntime::runWithEngineLock(const std::function<void()>& work)
{
    if (!m_context || !m_trampoline) {
        work();
        return;
    }
    m_lockedWork = &work;
    JSObjectCallAsFunction(m_context, m_trampoline, nullptr, 0, nullptr, nullptr);
    m_lockedWork = nullptr;
}

void ScriptRuntime::print(const std::string& level, const std::string& text)
{
    if (m_console) {
        m_console(level, text);
        return;
    }
    FILE* out = level == "warn" || level == "error" ? stderr : stdout;
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

void ScriptRuntime::report(const std::string& text)
{
    print("error", text);
}

void ScriptRuntime::reportUncaught(const std::string& text)
{
    report(text);
    if (auto& hook = runHooks().uncaughtError)
        hook(text);
}

void ScriptRuntime::installAPI()
{
    tRuntime = this;
    m_context = JSGlobalContextCreate(nullptr);
    m_lengthKey = JSStringCreateWithUTF8CString("length");
    m_reader = std::make_unique<ValueReader>(m_context);
    m_trampoline = JSObjectMakeFunctionWithCallback(m_context, nullptr, nativeTrampoline);
    JSValueProtect(m_context, m_trampoline);
    JSContextRef ctx = m_context;
    JSObjectRef global = JSContextGetGlobalObject(ctx);

    JSObjectRef native = JSObjectMake(ctx, nullptr, nullptr);
    auto addFunction = [&](const char* name, JSObjectCallAsFunctionCallback fn) {
        JSStr n(name);
        JSObjectSetProperty(ctx, native, n, JSObjectMakeFunctionWithCallback(ctx, n, fn), kJSPropertyAttributeNone, nullptr);
    };
    addFunction("print", nativePrint);
    addFunction("now", nativeNow);
    addFunction("setTimer", nativeSetTimer);
    addFunction("clearTimer", nativeClearTimer);
    addFunction("call", nativeCallMethod);
    addFunction("evalDone", nativeEvalDone);
    addFunction("reportUncaught", nativeReportUncaught);
    if (runHooks().exit)
        addFunction("exit", nativeExit);

    JSStr source(kPreludeSource);
    JSStr url("host-prelude.js");
    JSValueRef exception = nullptr;
    JSValueRef factory = JSEvaluateScript(ctx, source, nullptr, url, 1, &exception);
    JSValueRef args[] = {global, native};
    JSValueRef internal = factory && !exception
        ? JSObjectCallAsFunction(ctx, JSValueToObject(ctx, factory, nullptr), nullptr, 2, args, &exception)
        : nullptr;
    if (!internal || exception || !JSValueIsObject(ctx, internal)) {
        // The prelude is ours; failing here is a build defect, not a script error.
        report("The script API could not be installed: " + (exception ? describeException(ctx, exception) : std::string("no entry points")));
        return;
    }
    m_internal = JSValueToObject(ctx, internal, nullptr);
    JSValueProtect(ctx, m_internal);

    host::Value config = host::Value::array();
    {
        std::lock_guard lock(m_modulesMutex);
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            auto& record = m_modules[i];
            host::Value methods = host::Value::array();
            for (std::size_t j = 0; j < record.moduleClass->methods.size(); ++j)
                methods.push_back({{"id", j}, {"name", record.moduleClass->methods[j].scriptName()}});
            config.push_back({{"id", i}, {"name", record.moduleClass->scriptName()}, {"methods", methods},
                              {"constants", record.constants}});
        }
    }
    JSValueRef configValue = toJS(ctx, config);
    callInternalPublic("installModules", &configValue, 1);
}

void ScriptRuntime::callInternalPublic(const char* name, const JSValueRef* args, std::size_t count)
{
    if (!m_context || !m_internal)
        return;
    JSContextRef ctx = m_context;
    JSValueRef fn = getProperty(ctx, m_internal, name);
    if (!fn || !JSValueIsObject(ctx, fn))
        return;
    JSValueRef exception = nullptr;
    JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), m_internal, count, args, &exception);
    if (exception)
        reportUncaught("Uncaught " + describeException(ctx, exception));
}

void ScriptRuntime::loadBundle()
{
    installAPI();
    auto finish = [this] {
        m_loadAttempted = true;
        auto tasks = std::move(m_afterLoad);
        for (auto& task : tasks)
            task();
    };
    if (!m_context || !m_internal) {
        failLoad("the script API is unavailable");
        return finish();
    }
    if (!m_bundleURL) {
        failLoad("there is no main.jsbundle in the application bundle");
        return finish();
    }
    const auto& path = *m_bundleURL;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        failLoad("cannot read " + path.string() + ": " + ec.message());
        return finish();
    }
    if (size > kMaxBundleBytes) {
        failLoad(path.filename().string() + " is larger than " + std::to_string(kMaxBundleBytes >> 20) + " MB");
        return finish();
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        failLoad("cannot read " + path.string());
        return finish();
    }
    if (bytes.find_first_not_of(" \t\r\n") == std::string::npos) {
        failLoad(path.filename().string() + " is empty");
        return finish();
    }
    std::size_t bad = 0;
    if (!isValidUtf8(bytes, &bad)) {
        failLoad(path.filename().string() + " is not valid UTF-8 (first bad byte at offset " + std::to_string(bad) + ")");
        return finish();
    }
    JSStr source(bytes);
    JSStr url(path.filename().string());
    JSValueRef exception = nullptr;
    JSEvaluateScript(m_context, source, nullptr, url, 1, &exception);
    if (exception) {
        failLoad(path.filename().string() + " threw while loading: " + describeException(m_context, exception));
        return finish();
    }
    DispatchQueue::main().async([] {
        NSNotificationCenter::defaultCenter().postNotificationName(kJavaScriptDidLoadNotification);
    });
    finish();
}

void ScriptRuntime::failLoad(const std::string& why)
{
    report("Failed to load the script bundle: " + why);
    DispatchQueue::main().async([] {
        NSNotificationCenter::defaultCenter().postNotificationName(kJavaScriptDidFailToLoadNotification);
    });
}

void ScriptRuntime::whenLoaded(std::function<void()> task)
{
    if (m_loadAttempted)
        task();
    else
        m_afterLoad.push_back(std::move(task));
}

void ScriptRuntime::runApplication(const std::string& moduleName, host::Value properties)
{
    postToScript([this, moduleName, properties = std::move(properties)]() mutable {
        whenLoaded([this, moduleName, properties] {
            if (!m_context)
                return;
            JSValueRef args[] = {makeString(m_context, moduleName), toJS(m_context, properties)};
            callInternalPublic("runApplication", args, 2);
        });
    });
}

void ScriptRuntime::evaluate(std::string source, std::string sourceName, EvalDone done)
{
    postToScript([this, source = std::move(source), sourceName = std::move(sourceName), done = std::move(done)]() mutable {
        whenLoaded([this, source, sourceName, done] {
            if (!m_context) {
                if (done)
                    done(false, R"({"name":"Error","message":"the script host is not running"})");
                return;
            }
            JSStr code(source);
            JSStr url(sourceName);
            JSValueRef exception = nullptr;
            JSValueRef result = JSEvaluateScript(m_context, code, nullptr, url, 1, &exception);
            if (exception) {
                reportUncaught("Uncaught " + describeException(m_context, exception));
                if (done) {
                    host::Value error = {{"name", "Error"}, {"message", describe(m_context, exception)}};
                    done(false, error.dump());
                }
                return;
            }
            if (!done)
                return;
            std::uint64_t token = m_nextEvalToken++;
            m_pendingEvals.emplace(token, std::move(done));
            JSValueRef args[] = {result, JSValueMakeNumber(m_context, static_cast<double>(token))};
            callInternalPublic("awaitResult", args, 2);
        });
    });
}

void ScriptRuntime::evalDone(std::uint64_t token, bool ok, std::string text)
{
    auto it = m_pendingEvals.find(token);
    if (it == m_pendingEvals.end())
        return;
    auto done = std::move(it->second);
    m_pendingEvals.erase(it);
    done(ok, std::move(text));
}

void ScriptRuntime::sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body)
{
    postAnswer([this, moduleName, eventName, body = std::move(body)] {
        if (!m_context)
            return;
        JSValueRef args[] = {makeString(m_context, moduleName), makeString(m_context, eventName),
                             body ? toJS(m_context, *body) : JSValueMakeUndefined(m_context),
                             JSValueMakeBoolean(m_context, body.has_value())};
        callInternalPublic("dispatchEvent", args, 4);
    });
}

std::uint64_t ScriptRuntime::protect(JSValueRef value)
{
    JSValueProtect(m_context, value);
    std::uint64_t id = m_nextProtectId++;
    m_protected.emplace(id, value);
    return id;
}

void ScriptRuntime::release(std::uint64_t id)
{
    auto it = m_protected.find(id);
    if (it == m_protected.end())
        return;
    if (m_context)
        JSValueUnprotect(m_context, it->second);
    m_protected.erase(it);
}

JSValueRef ScriptRuntime::lookup(std::uint64_t id) const
{
    if (!m_context)
        return nullptr;
    auto it = m_protected.find(id);
    return it == m_protected.end() ? nullptr : it->second;
}

JSValueRef ScriptRuntime::nativeCall(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef* exception)
{
    if (argc < 3 || !JSValueIsArray(ctx, argv[2])) {
        *exception = makeTypeError(ctx, "malformed native call");
        return JSValueMakeUndefined(ctx);
    }
    auto moduleId = static_cast<std::size_t>(JSValueToNumber(ctx, argv[0], nullptr));
    auto methodId = static_cast<std::size_t>(JSValueToNumber(ctx, argv[1], nullptr));
    if (moduleId >= m_modules.size() || methodId >= m_modules[moduleId].moduleClass->methods.size()) {
        *exception = makeTypeError(ctx, "no such native method");
        return JSValueMakeUndefined(ctx);
    }
    ModuleRecord& record = m_modules[moduleId];
    const host::MethodExport& method = record.moduleClass->methods[methodId];
    // Built only for messages: the common path stays free of string work.
    const host::ModuleClass* moduleClass = record.moduleClass;
    auto where = [moduleClass, &method] { return moduleClass->scriptName() + "." + method.scriptName(); };

    JSObjectRef array = JSValueToObject(ctx, argv[2], nullptr);
    auto count = static_cast<std::size_t>(JSValueToNumber(ctx, JSObjectGetProperty(ctx, array, m_lengthKey, nullptr), nullptr));
    if (count != method.argumentKinds.size()) {
        *exception = makeTypeError(ctx, where() + " expects " + std::to_string(method.argumentKinds.size()) +
                                            " argument(s) but got " + std::to_string(count));
        return JSValueMakeUndefined(ctx);
    }

    std::vector<host::Argument> args;
    args.reserve(count);
    std::vector<std::uint64_t> protectedIds; // released again if the call is refused
    auto refuse = [&](const std::string& message) {
        for (auto id : protectedIds)
            release(id);
        *exception = makeTypeError(ctx, message);
        return JSValueMakeUndefined(ctx);
    };
    for (std::size_t i = 0; i < count; ++i) {
        JSValueRef arg = JSObjectGetPropertyAtIndex(ctx, array, static_cast<unsigned>(i), nullptr);
        host::ArgumentKind kind = method.argumentKinds[i];
        auto position = [&] { return where() + ": argument " + std::to_string(i + 1); };
        if (kind == host::ArgumentKind::Function) {
            if (!JSValueIsObject(ctx, arg) || !JSObjectIsFunction(ctx, JSValueToObject(ctx, arg, nullptr)))
                return refuse(position() + " must be a function");
            auto id = protect(arg);
            protectedIds.push_back(id);
            args.emplace_back(host::Callback(std::make_shared<ScriptCallbackSink>(weak_from_this(), id)));
            continue;
        }
        bool typeOk = kind == host::ArgumentKind::Any || (kind == host::ArgumentKind::Number && JSValueIsNumber(ctx, arg)) ||
                      (kind == host::ArgumentKind::Boolean && JSValueIsBoolean(ctx, arg)) ||
                      (kind == host::ArgumentKind::String && JSValueIsString(ctx, arg));
        if (!typeOk)
            return refuse(position() + " must be " + kindName(kind));
        std::string error;
        auto value = m_reader->read(arg, error);
        if (!value)
            return refuse(position() + ": " + error);
        args.emplace_back(std::move(*value));
    }

    std::optional<host::PromiseBlocks> promise;
    JSValueRef answer = JSValueMakeUndefined(ctx);
    if (method.returnsPromise) {
        JSObjectRef resolve = nullptr;
        JSObjectRef reject = nullptr;
        JSObjectRef made = JSObjectMakeDeferredPromise(ctx, &resolve, &reject, exception);
        if (!made)
            return refuse(where() + ": could not make a promise");
        auto resolveId = protect(resolve);
        auto rejectId = protect(reject);
        promise = host::makePromiseBlocks(std::make_unique<ScriptPromiseSink>(weak_from_this(), resolveId, rejectId));
        answer = made;
    }

    std::weak_ptr<ScriptRuntime> weak = weak_from_this();
    queueCall(moduleId, [weak, instance = record.instance, &method, moduleClass, args = std::move(args),
                         promise = std::move(promise)]() mutable {
        try {
            method.invoke(*instance, args, promise);
        } catch (const std::exception& e) {
            // A native fault answers the call instead of taking the process down.
            std::string message = moduleClass->scriptName() + "." + method.scriptName() + " failed: " + e.what();
            if (promise)
                promise->reject(std::nullopt, message, std::nullopt);
            else if (auto rt = weak.lock())
                rt->postToScript([raw = rt.get(), message] { raw->report(message); });
        }
    });
    return answer;
}

void ScriptRuntime::queueCall(std::size_t moduleId, std::function<void()> call)
{
    // Calls made during one turn of the script thread go to each module's
    // queue together, in call order, at the end of the turn: one hand-over
    // (and one wake-up of a worker) per module and turn instead of per call.
    auto& pending = m_modules[moduleId].pendingCalls;
    if (pending.empty())
        m_modulesWithCalls.push_back(moduleId);
    pending.push_back(std::move(call));
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        postToScript([this] { flushCalls(); });
    }
}

void ScriptRuntime::flushCalls()
{
    m_flushScheduled = false;
    auto modules = std::move(m_modulesWithCalls);
    m_modulesWithCalls.clear();
    for (std::size_t id : modules) {
        auto& record = m_modules[id];
        auto calls = std::make_shared<std::vector<std::function<void()>>>(std::move(record.pendingCalls));
        record.pendingCalls.clear();
        if (calls->size() == 1) {
            record.queue->async(std::move(calls->front()));
            continue;
        }
        record.queue->async([calls] {
            for (auto& call : *calls)
                call();
        });
    }
}

void ScriptRuntime::setTimer(std::uint64_t id, double ms, bool repeats)
{
    // An interval of 0 would spin the script thread; 1 ms is the floor.
    double floor = repeats ? 1.0 : 0.0;
    auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(std::max(ms, floor)));
    auto timer = std::make_unique<asio::steady_timer>(m_thread.context());
    timer->expires_after(delay);
    m_timers[id] = std::move(timer);
    armTimer(id, delay, repeats);
}

void ScriptRuntime::armTimer(std::uint64_t id, std::chrono::steady_clock::duration delay, bool repeats)
{
    auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->async_wait([this, id, delay, repeats](const std::error_code& ec) {
        if (ec || !m_context)
            return;
        auto found = m_timers.find(id);
        if (found == m_timers.end())
            return;
        if (repeats) {
            found->second->expires_at(found->second->expiry() + delay);
            armTimer(id, delay, repeats);
        } else {
            m_timers.erase(found);
        }
        JSValueRef arg = JSValueMakeNumber(m_context, static_cast<double>(id));
        callInternalPublic("fireTimer", &arg, 1);
    });
}

void ScriptRuntime::clearTimer(std::uint64_t id)
{
    m_timers.erase(id); // destroying the timer cancels its wait
}

void ScriptRuntime::teardownContext()
{
    m_timers.clear();
    m_pendingEvals.clear();
    m_afterLoad.clear();
    if (!m_context)
        return;
    for (auto& [id, value] : m_protected)
        JSValueUnprotect(m_context, value);
    m_protected.clear();
    if (m_internal)
        JSValueUnprotect(m_context, m_internal);
    m_internal = nullptr;
    m_reader.reset(); // it unprotects its function: before the context goes
    if (m_trampoline)
        JSValueUnprotect(m_context, m_trampoline);
    m_trampoline = nullptr;
    JSGlobalContextRelease(m_context);
    m_context = nullptr;
    JSStringRelease(m_lengthKey);
    m_lengthKey = nullptr;
    tRuntime = nullptr;
}

void ScriptRuntime::shutdown()
{
    if (m_shutDown.exchange(true))
        return;
    // 1. The engine: release what native code still holds, then the context.
    auto engineDone = std::make_shared<std::promise<void>>();
    auto engineFuture = engineDone->get_future();
    m_thread.post([this, engineDone] {
        teardownContext();
        engineDone->set_value();
    });
    engineFuture.wait_for(std::chrono::seconds(5));
    m_thread.stop();

    // 2. The modules, each invalidated on its own queue.
    std::vector<ModuleRecord> modules;
    {
        std::lock_guard lock(m_modulesMutex);
        modules = std::move(m_modules);
        m_modules.clear();
    }
    for (auto& record : modules) {
        if (!record.instance)
            continue;
        if (record.queue->isCurrent() || (&*record.queue == &DispatchQueue::main() && RunLoop::isMainThread())) {
            record.instance->invalidate();
            continue;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        record.queue->async([instance = record.instance, done] {
            instance->invalidate();
            done->set_value();
        });
        future.wait_for(std::chrono::seconds(2));
    }
}

} // namespace scripthost
