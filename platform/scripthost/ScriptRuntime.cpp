#include "ScriptRuntime.h"

#include <future>

#include "BundleLoader.h"
#include "JSUtil.h"
#include "NSNotificationCenter.h"
#include "RunHooks.h"
#include "ValueConversion.h"

namespace scripthost {

namespace {
std::atomic<std::size_t> g_liveRuntimes{0};
std::atomic<std::size_t> g_reading{0};
std::atomic<std::size_t> g_evaluating{0};

// One origin for the process: a second host must not move the clock of one
// that runs, nor of records already read.
std::chrono::steady_clock::time_point clockOrigin()
{
    static const auto origin = std::chrono::steady_clock::now();
    return origin;
}
} // namespace

double scriptClockMs(std::chrono::steady_clock::time_point time)
{
    return std::chrono::duration<double, std::milli>(time - clockOrigin()).count();
}

double monotonicNowMs()
{
    return scriptClockMs(std::chrono::steady_clock::now());
}

ScriptRuntime::ScriptRuntime(std::optional<std::filesystem::path> bundleURL, ConsoleSink console,
                             std::shared_ptr<HostClock> clock, bool forReload)
    : m_bundleURL(std::move(bundleURL))
    , m_forReload(forReload)
    , m_clock(clock ? std::move(clock) : HostClock::steady())
    , m_clockOrigin(m_clock->now())
    , m_context(m_thread, std::move(console), [this] { return nowMs(); })
    , m_bridge(m_thread, m_context)
    , m_timers(m_thread, m_context, m_clock)
{
    ++g_liveRuntimes;
}

std::size_t ScriptRuntime::liveCount()
{
    return g_liveRuntimes.load();
}

std::size_t ScriptRuntime::loadsIn(LoadStage stage)
{
    return (stage == LoadStage::Reading ? g_reading : g_evaluating).load();
}

double ScriptRuntime::nowMs() const
{
    if (m_clock == HostClock::steady())
        return monotonicNowMs();
    return std::chrono::duration<double, std::milli>(m_clock->now() - m_clockOrigin).count();
}

ScriptRuntime::~ScriptRuntime()
{
    shutdown();
    --g_liveRuntimes;
}

void ScriptRuntime::start()
{
    // The script's clock counts from here, not from its first reading, so
    // what native code records before that reading is not negative.
    clockOrigin();
    // Answer sinks and the event channel hold the bridge through the runtime,
    // so an answer that arrives while the runtime goes keeps it alive.
    m_bridge.setSelf(std::shared_ptr<ModuleBridge>(shared_from_this(), &m_bridge));
    // The engine's start is most of the host's: it runs on the script thread
    // while the main queue makes the modules, and the bundle waits for both.
    m_thread.post([this] { createContext(); });
    std::weak_ptr<ScriptRuntime> weak = weak_from_this();
    // Modules are made on the main queue, which the launch keeps turning.
    DispatchQueue::main().async([weak] {
        auto self = weak.lock();
        if (!self || self->m_shutDown.load())
            return;
        self->m_bridge.createModules(self->m_forReload);
        self->m_thread.post([raw = self.get()] { raw->loadBundle(); });
    });
}

std::shared_ptr<host::NativeModule> ScriptRuntime::moduleNamed(const std::string& name) const
{
    return m_bridge.moduleNamed(name);
}

void ScriptRuntime::createContext()
{
    DCHECK_ON_QUEUE(m_thread);
    m_contextCreated = m_context.create([this](JSObjectRef natives) {
        m_timers.addNatives(natives);
        m_context.addFunction<ScriptRuntime, &ScriptRuntime::nativeEvalDone>(natives, "evalDone", this);
        if (runHooks().exit)
            m_context.addFunction<ScriptRuntime, &ScriptRuntime::nativeExit>(natives, "exit", this);
    });
}

void ScriptRuntime::loadBundle()
{
    DCHECK_ON_QUEUE(m_thread);
    if (!m_contextCreated)
        return failLoad("the script API is unavailable");
    m_bridge.installModules();

    ++g_reading;
    auto bundle = readBundle(m_bundleURL, [this] { return m_context.terminationRequested(); });
    --g_reading;
    if (auto* error = std::get_if<BundleError>(&bundle)) {
        // A load cut short by a shutdown is no failure of the bundle.
        if (error->cancelled || m_context.terminationRequested())
            return finishLoad();
        return failLoad(error->why);
    }
    auto& [source, name] = std::get<Bundle>(bundle);
    // Said before termination is looked at, as the shutdown asks in the
    // other order: either this sees the request, or the shutdown sees that
    // the bundle is in the engine and does not wait for it.
    m_inEvaluation.store(true);
    if (m_context.terminationRequested()) {
        m_inEvaluation.store(false);
        return finishLoad();
    }
    JSValueRef exception = nullptr;
    ++g_evaluating;
    m_context.evaluateScript(source, name, &exception);
    --g_evaluating;
    m_inEvaluation.store(false);
    std::u16string().swap(source); // the engine has its own copy
    // A bundle stopped at shutdown is said so once, by the shutdown.
    if (m_context.terminationRequested())
        return finishLoad();
    if (exception)
        return failLoad(name + " threw while loading: " + describeException(m_context.get(), exception));
    m_loaded = true;
    postNotification(kJavaScriptDidLoadNotification);
    finishLoad();
}

void ScriptRuntime::failLoad(const std::string& why)
{
    m_context.reportError("Failed to load the script bundle: " + why);
    postNotification(kJavaScriptDidFailToLoadNotification);
    finishLoad();
}

void ScriptRuntime::postNotification(const char* name)
{
    DispatchQueue::main().async([weak = weak_from_this(), name] {
        auto self = weak.lock();
        if (!self || self->m_shutDown.load())
            return;
        NSNotificationCenter::defaultCenter().postNotificationName(name);
    });
}

void ScriptRuntime::finishLoad()
{
    m_loadAttempted = true;
    auto tasks = std::move(m_afterLoad);
    // Nothing more runs in a context that is going.
    if (m_context.terminationRequested())
        return;
    for (auto& task : tasks)
        task();
}

void ScriptRuntime::whenLoaded(std::function<void()> task)
{
    DCHECK_ON_QUEUE(m_thread);
    if (m_loadAttempted)
        task();
    else
        m_afterLoad.push_back(std::move(task));
}

void ScriptRuntime::runApplication(const std::string& moduleName, host::Value properties)
{
    m_thread.post([this, moduleName, properties = std::move(properties)]() mutable {
        whenLoaded([this, moduleName, properties] {
            JSContextRef ctx = m_context.get();
            if (!ctx)
                return;
            JSValueRef args[] = {makeString(ctx, moduleName), toJS(ctx, properties)};
            m_context.callInternal("runApplication", args, 2);
        });
    });
}

void ScriptRuntime::whenLoadAttempted(std::function<void(bool loaded)> done)
{
    m_thread.post([this, done = std::move(done)]() mutable {
        whenLoaded([this, done = std::move(done)] { done(m_loaded); });
    });
}

void ScriptRuntime::evaluate(std::string source, std::string sourceName, EvalDone done)
{
    m_thread.post([this, source = std::move(source), sourceName = std::move(sourceName), done = std::move(done)]() mutable {
        whenLoaded([this, source, sourceName, done] {
            JSContextRef ctx = m_context.get();
            if (!ctx || !m_context.ready()) {
                if (done)
                    done(false, R"({"name":"Error","message":"the script host is not running"})");
                return;
            }
            JSValueRef exception = nullptr;
            JSValueRef result = m_context.evaluateScript(source, sourceName, &exception);
            if (exception) {
                m_context.reportUncaught("Uncaught " + describeException(ctx, exception));
                if (done) {
                    host::Value error = {{"name", "Error"}, {"message", stringOf(ctx, exception)}};
                    done(false, host::toJSONText(error));
                }
                return;
            }
            if (!done)
                return;
            std::uint64_t token = m_nextEvalToken++;
            m_pendingEvals.emplace(token, std::move(done));
            JSValueRef args[] = {result, JSValueMakeNumber(ctx, static_cast<double>(token))};
            m_context.callInternal("awaitResult", args, 2);
        });
    });
}

JSValueRef ScriptRuntime::nativeEvalDone(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (argc < 3)
        return JSValueMakeUndefined(ctx);
    auto it = m_pendingEvals.find(static_cast<std::uint64_t>(JSValueToNumber(ctx, argv[0], nullptr)));
    if (it == m_pendingEvals.end())
        return JSValueMakeUndefined(ctx);
    auto done = std::move(it->second);
    m_pendingEvals.erase(it);
    done(JSValueToBoolean(ctx, argv[1]), stringOf(ctx, argv[2]));
    return JSValueMakeUndefined(ctx);
}

// host.exit(status); the prelude has checked the status.
JSValueRef ScriptRuntime::nativeExit(JSContextRef ctx, std::size_t argc, const JSValueRef argv[], JSValueRef*)
{
    if (auto& exit = runHooks().exit; exit && argc >= 1)
        exit(static_cast<int>(JSValueToNumber(ctx, argv[0], nullptr)));
    return JSValueMakeUndefined(ctx);
}

void ScriptRuntime::teardown()
{
    DCHECK_ON_QUEUE(m_thread);
    m_timers.cancelAll();
    m_pendingEvals.clear();
    m_afterLoad.clear();
    m_context.teardown();
}

bool ScriptRuntime::stopThread(std::chrono::steady_clock::duration wait)
{
    if (m_engineDone.wait_for(wait) != std::future_status::ready)
        return false;
    m_thread.stop();
    return true;
}

void ScriptRuntime::shutdown(bool forReload)
{
    if (m_shutDown.exchange(true))
        return;
    // 1.
    m_context.requestTermination();
    // 2.
    auto engineDone = std::make_shared<std::promise<void>>();
    m_engineDone = engineDone->get_future().share();
    m_thread.close([this, engineDone] {
        teardown();
        bool letGo = false;
        {
            MutexLock lock(m_letGoMutex);
            m_tornDown = true;
            letGo = m_keepAlive != nullptr;
        }
        engineDone->set_value();
        if (letGo)
            DispatchQueue::main().async([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->finishLettingGo();
            });
    });
    const std::string waitText = std::to_string(kShutdownWait.count()) + " s";
    auto self = weak_from_this().lock();
    bool canLetGo = forReload && self;
    // The engine cannot be told to stop a parse: a reload does not wait for one.
    bool waited = !(canLetGo && m_inEvaluation.load());
    bool stopped = waited && stopThread(kShutdownWait);
    if (!stopped && canLetGo) {
        bool tornDown = false;
        {
            MutexLock lock(m_letGoMutex);
            tornDown = m_tornDown;
            if (!tornDown)
                m_keepAlive = self;
        }
        if (tornDown)
            stopped = stopThread(kShutdownWait); // done in the meantime
        else if (waited)
            m_context.reportError("The script thread did not stop within " + waitText +
                                  "; it is let go and released once it stops");
    } else if (!stopped) {
        m_context.reportError("The script thread did not stop within " + waitText + "; leaving it behind");
        // The thread may still run script that uses this runtime: it is
        // kept, on purpose, for the rest of the process.
        if (self) {
            new std::shared_ptr<ScriptRuntime>(std::move(self));
            m_thread.abandon();
        } else {
            m_thread.stop(); // from our own destructor: nothing can be kept
        }
    }
    if (m_context.wasTerminated())
        m_context.reportError("The script was still running when the host stopped; it was interrupted");
    // 3. The script may still be in the engine: no native call of it may be
    //    using a module while they go.
    if (!stopped && !m_context.waitForNatives(kShutdownWait))
        m_context.reportError("A native call of the script did not return within " + waitText);
    m_bridge.invalidateModules(std::chrono::seconds(2), forReload);
}

void ScriptRuntime::finishLettingGo()
{
    std::shared_ptr<ScriptRuntime> keep;
    {
        MutexLock lock(m_letGoMutex);
        if (!m_keepAlive || m_leftBehind)
            return;
    }
    if (!stopThread(kShutdownWait)) {
        m_context.reportError("The script thread did not stop within " + std::to_string(kShutdownWait.count()) +
                              " s; leaving it behind");
        // It keeps itself, on purpose, for the rest of the process.
        m_thread.abandon();
        MutexLock lock(m_letGoMutex);
        m_leftBehind = true;
        return;
    }
    MutexLock lock(m_letGoMutex);
    keep = std::move(m_keepAlive); // the last hold, usually: this goes when `keep` does
}

} // namespace scripthost
