#include "ModuleBridge.h"

#include <algorithm>
#include <future>

#include "ArgumentReader.h"
#include "EventEmitter.h"
#include "HostLog.h"
#include "JSUtil.h"
#include "RunLoop.h"
#include "ScriptSinks.h"
#include "ValueConversion.h"

namespace scripthost {

namespace {

// The engine's JSON.parse of `text`, or null when it is no JSON.
JSValueRef parseJSON(JSContextRef ctx, const std::string& text)
{
    JSStr source(text);
    return JSValueMakeFromJSONString(ctx, source);
}

class BridgeChannel final : public host::ScriptChannel {
public:
    explicit BridgeChannel(std::weak_ptr<ModuleBridge> bridge) : m_bridge(std::move(bridge)) {}
    void sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body) override
    {
        if (auto bridge = m_bridge.lock())
            bridge->sendEvent(moduleName, eventName, std::move(body));
    }

private:
    std::weak_ptr<ModuleBridge> m_bridge;
};

} // namespace

ModuleBridge::ModuleBridge(ScriptThread& thread, ScriptContext& context)
    : m_thread(thread)
    , m_context(context)
{
}

void ModuleBridge::createModules(bool forReload)
{
    DCHECK_ON_QUEUE(DispatchQueue::main());
    m_channel = std::make_shared<BridgeChannel>(m_self);
    std::vector<ModuleRecord> records;
    for (const auto& moduleClass : host::ModuleRegistry::modules()) {
        ModuleRecord record{&moduleClass, moduleClass.make(), nullptr, nullptr, {}};
        record.queue = record.instance->requestedQueue();
        if (!record.queue)
            record.queue = DispatchQueue::makeSerial(moduleClass.scriptName());
        record.instance->attach(moduleClass.scriptName(), m_channel, record.queue);
        if (forReload)
            record.instance->setMadeForReload();
        // Read on the main thread, where modules are set up.
        record.constants = record.instance->constants();
        if (!record.constants.is_object())
            record.constants = nullptr;
        if (auto* emitter = dynamic_cast<host::EventEmitter*>(record.instance.get()); emitter && emitter->observationEnabled())
            m_countingEmitters.insert(moduleClass.scriptName());
        records.push_back(std::move(record));
    }
    std::lock_guard lock(m_modulesMutex);
    m_modules = std::move(records);
}

void ModuleBridge::installModules()
{
    DCHECK_ON_QUEUE(m_thread);
    JSContextRef ctx = m_context.get();
    static JSClassRef methodClass = [] {
        JSClassDefinition definition = kJSClassDefinitionEmpty;
        definition.className = "NativeMethod";
        definition.callAsFunction = &ModuleBridge::callMethod;
        return JSClassCreate(&definition); // kept for the process
    }();
    host::Array config;
    // Each function goes into the list as it is made: a vector's storage is
    // not where the collector looks, the list on the stack is.
    JSObjectRef functions = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
    unsigned made = 0;
    {
        std::lock_guard lock(m_modulesMutex);
        for (std::size_t i = 0; i < m_modules.size(); ++i) {
            auto& record = m_modules[i];
            host::Array methods;
            for (std::size_t j = 0; j < record.moduleClass->methods.size(); ++j) {
                const auto& method = record.moduleClass->methods[j];
                methods.push_back(host::Object{{"name", method.scriptName()}, {"promise", method.returnsPromise}});
                m_methodEntries.push_back(std::make_unique<MethodEntry>(MethodEntry{this, i, j}));
                JSObjectSetPropertyAtIndex(ctx, functions, made++, JSObjectMake(ctx, methodClass, m_methodEntries.back().get()),
                                           nullptr);
            }
            config.push_back(host::Object{{"name", record.moduleClass->scriptName()}, {"methods", methods},
                                          {"constants", record.constants}});
        }
    }
    JSValueRef args[] = {toJS(ctx, config), functions};
    m_context.callInternal("installModules", args, 2);
}

std::shared_ptr<host::NativeModule> ModuleBridge::moduleNamed(const std::string& name) const
{
    std::lock_guard lock(m_modulesMutex);
    for (auto& record : m_modules)
        if (record.moduleClass->scriptName() == name)
            return record.instance;
    return nullptr;
}

JSValueRef ModuleBridge::callMethod(JSContextRef ctx, JSObjectRef function, JSObjectRef, std::size_t argc,
                                    const JSValueRef argv[], JSValueRef* exception)
{
    auto* entry = static_cast<const MethodEntry*>(JSObjectGetPrivate(function));
    if (!entry)
        return JSValueMakeUndefined(ctx);
    // A stopping host may be taking the modules down on another thread.
    ScriptContext::NativeCall call(entry->bridge->m_context);
    return call ? entry->bridge->nativeCall(ctx, *entry, argc, argv, exception) : JSValueMakeUndefined(ctx);
}

JSValueRef ModuleBridge::nativeCall(JSContextRef ctx, const MethodEntry& entry, std::size_t argc, const JSValueRef argv[],
                                    JSValueRef* exception)
{
    DCHECK_ON_QUEUE(m_thread);
    auto refuse = [&](const std::string& message) {
        *exception = makeTypeError(ctx, message);
        return JSValueMakeUndefined(ctx);
    };
    const std::size_t moduleId = entry.module;
    const std::size_t methodId = entry.method;
    // The modules are gone once they have been invalidated.
    if (moduleId >= m_modules.size() || methodId >= m_modules[moduleId].moduleClass->methods.size())
        return refuse("no such native method");
    ModuleRecord& record = m_modules[moduleId];
    const host::MethodExport& method = record.moduleClass->methods[methodId];
    // Built only for messages: the common path stays free of string work.
    const host::ModuleClass* moduleClass = record.moduleClass;
    auto where = [moduleClass, &method] { return moduleClass->scriptName() + "." + method.scriptName(); };

    // The arguments as they are: no array to read them from.
    const std::size_t count = argc;
    const std::size_t most = method.argumentKinds.size();
    if (count < method.requiredArguments || count > most) {
        std::string expected = std::to_string(most);
        if (method.requiredArguments < most)
            expected = std::to_string(method.requiredArguments) + " to " + expected;
        return refuse(where() + " expects " + expected + " argument(s) but got " + std::to_string(count));
    }

    std::weak_ptr<ModuleBridge> self = m_self;
    ArgumentReader reader(m_context, [self](std::uint64_t id) { return host::Callback(makeCallbackSink(self, id)); });
    std::vector<host::Argument> args;
    args.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string error;
        auto value = reader.read(method.argumentKinds[i], argv[i], error);
        if (!value)
            return refuse(where() + ": argument " + std::to_string(i + 1) + error);
        args.push_back(std::move(*value));
    }

    // A promise method answers its call's id: the script makes the promise
    // and keeps it in its table of pending calls under that id, where the
    // settlement finds it (no promise object or protected functions here).
    std::optional<host::PromiseHandlers> promise;
    JSValueRef answer;
    if (method.returnsPromise) {
        std::uint64_t callId;
        if (m_freeCallIds.empty()) {
            callId = m_nextCallId++;
        } else {
            callId = m_freeCallIds.back();
            m_freeCallIds.pop_back();
        }
        promise = host::makePromiseHandlers(makePromiseSink(self, callId));
        answer = JSValueMakeNumber(ctx, static_cast<double>(callId));
    } else {
        answer = JSValueMakeUndefined(ctx);
    }
    reader.commit();

    queueCall(moduleId, [self, instance = record.instance, &method, moduleClass, args = std::move(args),
                         promise = std::move(promise)]() mutable {
        try {
            method.invoke(*instance, args, promise);
        } catch (const std::exception& e) {
            // A native fault answers the call instead of taking the process down.
            std::string message = moduleClass->scriptName() + "." + method.scriptName() + " failed: " + e.what();
            if (promise)
                promise->reject(std::nullopt, message, std::nullopt);
            else if (auto bridge = self.lock())
                bridge->postAnswer([&context = bridge->context(), message] { context.reportError(message); });
        }
    });
    return answer;
}

void ModuleBridge::queueCall(std::size_t moduleId, std::function<void()> call)
{
    // One hand-over (and one wake-up of a worker) per module and turn
    // instead of one per call.
    auto& pending = m_modules[moduleId].pendingCalls;
    if (pending.empty())
        m_modulesWithCalls.push_back(moduleId);
    pending.push_back(std::move(call));
    if (!m_flushScheduled) {
        m_flushScheduled = true;
        m_thread.post([this] { flushCalls(); });
    }
}

void ModuleBridge::flushCalls()
{
    DCHECK_ON_QUEUE(m_thread);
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

void ModuleBridge::postAnswer(std::function<void()> task)
{
    post(Answer(std::in_place_index<0>, std::move(task)));
}

void ModuleBridge::postSettlement(Settlement settlement)
{
    post(Answer(std::in_place_index<2>, std::move(settlement)));
}

void ModuleBridge::sendEvent(const std::string& moduleName, const std::string& eventName, std::optional<host::Value> body)
{
    post(Answer(std::in_place_index<1>, Event{moduleName, eventName, std::move(body)}));
}

void ModuleBridge::post(Answer answer)
{
    {
        MutexLock lock(m_answersMutex);
        if (m_answers.empty() || m_answers.back().size() >= kAnswersPerTurn) {
            if (m_spareChunks.empty()) {
                m_answers.emplace_back().reserve(kAnswersPerTurn);
            } else {
                m_answers.push_back(std::move(m_spareChunks.back()));
                m_spareChunks.pop_back();
            }
        }
        m_answers.back().push_back(std::move(answer));
        if (m_answersScheduled)
            return;
        m_answersScheduled = true;
    }
    m_thread.post([this] { drainAnswers(); });
}

void ModuleBridge::drainAnswers()
{
    DCHECK_ON_QUEUE(m_thread);
    if (m_taken == m_batch.size()) {
        m_batch.clear();
        m_taken = 0;
        MutexLock lock(m_answersMutex);
        if (m_spareChunks.size() < kSpareChunks && m_batch.capacity() > 0)
            m_spareChunks.push_back(std::move(m_batch));
        m_batch = std::vector<Answer>();
        if (!m_answers.empty()) {
            m_batch = std::move(m_answers.front());
            m_answers.pop_front();
        }
    }
    if (m_taken < m_batch.size()) {
        const auto start = std::chrono::steady_clock::now();
        const std::size_t last = std::min(m_batch.size(), m_taken + kAnswersPerTurn);
        m_context.runWithEngineLock([&] {
            while (m_taken < last) {
                std::size_t from = m_taken;
                Answer& answer = m_batch[from];
                if (answer.index() == 1) {
                    m_taken = dispatchEvents(from, last);
                } else if (answer.index() == 2) {
                    m_taken = settle(from, last);
                } else {
                    m_taken = from + 1;
                    auto task = std::move(std::get<0>(answer));
                    task();
                }
                if (std::chrono::steady_clock::now() - start >= kAnswerSlice)
                    break;
            }
        });
    }
    // The rest, and whatever came meanwhile, waits behind the work already
    // queued on the thread and behind the timers that fell due during this
    // turn. The thread's loop queues a due timer's wake only when it next
    // looks at its clock, behind whatever is queued by then: a turn posted
    // now could run first, and a burst's timer waited up to two turns
    // (measured: two turns between the ticks of a 1 ms interval). So a hop
    // is posted now, and the turn from it, behind the wake.
    {
        MutexLock lock(m_answersMutex);
        m_answersScheduled = m_taken < m_batch.size() || !m_answers.empty();
        if (!m_answersScheduled)
            return;
    }
    m_thread.post([this] { m_thread.post([this] { drainAnswers(); }); });
}

std::size_t ModuleBridge::dispatchEvents(std::size_t from, std::size_t last)
{
    std::size_t end = from;
    while (end < last && end - from < kCrossingLength && m_batch[end].index() == 1)
        ++end;
    JSContextRef ctx = m_context.get();
    if (ctx) {
        // The run as one JSON text, [moduleName, eventName, hasBody, body, ...],
        // that the engine parses once: each engine call from here costs a
        // lock taken and given back, so one call for the run, not several
        // per event. A name that is the previous event's is 0: a burst is
        // mostly of one module and one name, made a script string once.
        // The bodies come out as toJS makes them.
        std::string text = "[";
        const std::string* moduleName = nullptr;
        const std::string* eventName = nullptr;
        for (std::size_t i = from; i < end; ++i) {
            const Event& event = std::get<1>(m_batch[i]);
            if (i != from)
                text += ',';
            if (!moduleName || *moduleName != event.moduleName) {
                moduleName = &event.moduleName;
                text += boost::json::serialize(boost::json::string_view(event.moduleName));
            } else {
                text += '0';
            }
            text += ',';
            if (!eventName || *eventName != event.eventName) {
                eventName = &event.eventName;
                text += boost::json::serialize(boost::json::string_view(event.eventName));
            } else {
                text += '0';
            }
            text += event.body ? ",true," : ",false,null";
            if (event.body)
                text += boost::json::serialize(*event.body);
        }
        text += ']';
        JSValueRef list = parseJSON(ctx, text);
        // A body the engine's JSON cannot read as it is (a non-finite number,
        // text that is not UTF-8) has the run made value by value.
        if (!list) {
            JSValueRef items[4 * kCrossingLength]; // on the stack, where the collector sees them
            std::size_t count = 0;
            for (std::size_t i = from; i < end; ++i) {
                const Event& event = std::get<1>(m_batch[i]);
                items[count++] = makeString(ctx, event.moduleName);
                items[count++] = makeString(ctx, event.eventName);
                items[count++] = JSValueMakeBoolean(ctx, event.body.has_value());
                items[count++] = event.body ? toJS(ctx, *event.body) : JSValueMakeNull(ctx);
            }
            list = JSObjectMakeArray(ctx, count, items, nullptr);
        }
        // Answers the positions of the events that reached no listener.
        JSValueRef unheard = m_context.callInternal("dispatchEvents", &list, 1);
        if (unheard && JSValueIsArray(ctx, unheard))
            logUnheard(ctx, JSValueToObject(ctx, unheard, nullptr), from, end);
    }
    for (std::size_t i = from; i < end; ++i)
        m_batch[i] = Answer(); // the bodies go now, not with the whole batch
    return end;
}

void ModuleBridge::logUnheard(JSContextRef ctx, JSObjectRef positions, std::size_t from, std::size_t end)
{
    if (!m_lengthKey)
        m_lengthKey = JSStringCreateWithUTF8CString("length");
    auto n = static_cast<std::size_t>(JSValueToNumber(ctx, JSObjectGetProperty(ctx, positions, m_lengthKey, nullptr), nullptr));
    for (std::size_t k = 0; k < n; ++k) {
        double at = JSValueToNumber(ctx, JSObjectGetPropertyAtIndex(ctx, positions, static_cast<unsigned>(k), nullptr), nullptr);
        if (!(at >= 0) || at >= static_cast<double>(end - from))
            continue;
        const Event& event = std::get<1>(m_batch[from + static_cast<std::size_t>(at)]);
        if (m_countingEmitters.count(event.moduleName))
            host::hostLog("Sending `" + event.eventName + "` with no listeners registered.");
    }
}

std::size_t ModuleBridge::settle(std::size_t from, std::size_t last)
{
    std::size_t end = from;
    while (end < last && end - from < kCrossingLength && m_batch[end].index() == 2)
        ++end;
    if (JSContextRef ctx = m_context.get()) {
        // The run as one JSON text the engine parses once, a call id and
        // then 0 (no value), [value], 1 (the next of the errors) or 2 (let
        // go unsettled) per settlement; the rejections' errors beside it.
        // On the stack, where the collector sees them, until the list holds them.
        JSValueRef errors[kCrossingLength];
        std::size_t errorCount = 0;
        std::string text = "[";
        for (std::size_t i = from; i < end; ++i) {
            const Settlement& settlement = std::get<2>(m_batch[i]);
            if (i != from)
                text += ',';
            text += std::to_string(settlement.call);
            if (auto* value = std::get_if<host::Value>(&settlement.argument)) {
                // nil reaches the script as no value.
                if (value->is_null()) {
                    text += ",0";
                } else {
                    text += ",[";
                    text += boost::json::serialize(*value);
                    text += ']';
                }
            } else if (auto* record = std::get_if<1>(&settlement.argument)) {
                errors[errorCount++] = m_rejectionErrors.make(**record);
                text += ",1";
            } else {
                text += ",2";
            }
        }
        text += ']';
        JSValueRef list = parseJSON(ctx, text);
        // A value the engine's JSON cannot read as it is: made one by one.
        if (!list) {
            JSValueRef items[2 * kCrossingLength];
            std::size_t k = 0;
            for (std::size_t i = from; i < end; ++i) {
                const Settlement& settlement = std::get<2>(m_batch[i]);
                items[k++] = JSValueMakeNumber(ctx, static_cast<double>(settlement.call));
                auto* value = std::get_if<host::Value>(&settlement.argument);
                if (!value || value->is_null()) {
                    items[k++] = JSValueMakeNumber(ctx, value ? 0 : settlement.argument.index() == 1 ? 1 : 2);
                    continue;
                }
                JSValueRef made = toJS(ctx, *value);
                items[k++] = JSObjectMakeArray(ctx, 1, &made, nullptr);
            }
            list = JSObjectMakeArray(ctx, k, items, nullptr);
        }
        JSValueRef lists[] = {list, errorCount ? JSObjectMakeArray(ctx, errorCount, errors, nullptr) : JSValueMakeUndefined(ctx)};
        m_context.callInternal("settle", lists, 2);
        m_rejectionErrors.reportMemory();
    }
    for (std::size_t i = from; i < end; ++i) {
        m_freeCallIds.push_back(std::get<2>(m_batch[i]).call);
        m_batch[i] = Answer();
    }
    return end;
}

void ModuleBridge::invalidateModules(std::chrono::milliseconds perModule, bool forReload)
{
    std::vector<ModuleRecord> modules;
    {
        std::lock_guard lock(m_modulesMutex);
        modules = std::move(m_modules);
        m_modules.clear();
    }
    if (m_lengthKey)
        JSStringRelease(m_lengthKey);
    m_lengthKey = nullptr;
    for (auto& record : modules) {
        if (!record.instance)
            continue;
        if (forReload)
            record.instance->setInvalidatingForReload();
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
        // FIXME: a module whose queue is stuck is left to finish on its own;
        // its instance stays alive in the queued block until then.
        future.wait_for(perModule);
    }
}

} // namespace scripthost
