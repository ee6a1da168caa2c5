#include "ScriptSinks.h"

#include "ErrorRecord.h"
#include "JSUtil.h"
#include "ModuleBridge.h"
#include "ValueConversion.h"

namespace scripthost {

namespace {

// The script's Error for a rejection, with the record's fields on it.
JSValueRef makeRejectionError(JSContextRef ctx, const host::Object& record)
{
    JSValueRef message = makeString(ctx, host::stringMember(record, "message"));
    JSObjectRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
    for (const char* key : {"code", "domain", "userInfo", "nativeStackIOS"})
        if (const host::Value* field = record.if_contains(key))
            setProperty(ctx, error, key, toJS(ctx, *field));
    return error;
}

void callFunction(ScriptContext& context, JSValueRef function, JSValueRef argument)
{
    JSContextRef ctx = context.get();
    JSObjectCallAsFunction(ctx, JSValueToObject(ctx, function, nullptr), nullptr, 1, &argument, nullptr);
}

// A pending promise: its resolve and reject stay protected until the last
// PromiseResolveBlock/PromiseRejectBlock copy is gone.
class ScriptPromiseSink final : public host::PromiseSink {
public:
    ScriptPromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t resolveId, std::uint64_t rejectId)
        : m_bridge(std::move(bridge)), m_resolveId(resolveId), m_rejectId(rejectId)
    {
    }
    ~ScriptPromiseSink() override
    {
        if (m_settled)
            return; // the settling task released both functions
        if (auto bridge = m_bridge.lock())
            bridge->postAnswer([&context = bridge->context(), a = m_resolveId, b = m_rejectId] {
                context.release(a);
                context.release(b);
            });
    }
    void resolve(host::Value value) override
    {
        settle(m_resolveId, m_rejectId, [value = std::move(value)](JSContextRef ctx) {
            // nil reaches the script as no value.
            return value.is_null() ? JSValueMakeUndefined(ctx) : toJS(ctx, value);
        });
    }
    void reject(host::Rejection rejection) override
    {
        // The record is made here, on the rejecting thread: naming the
        // stack's frames stays off the script thread.
        settle(m_rejectId, m_resolveId, [record = host::makeErrorRecord(rejection)](JSContextRef ctx) {
            return makeRejectionError(ctx, record);
        });
    }

private:
    template<typename MakeArgument>
    void settle(std::uint64_t id, std::uint64_t other, MakeArgument makeArgument)
    {
        auto bridge = m_bridge.lock();
        if (!bridge)
            return;
        m_settled = true;
        bridge->postAnswer([&context = bridge->context(), id, other, makeArgument = std::move(makeArgument)] {
            if (JSValueRef fn = context.lookup(id))
                callFunction(context, fn, makeArgument(context.get()));
            context.release(id);
            context.release(other);
        });
    }

    std::weak_ptr<ModuleBridge> m_bridge;
    std::uint64_t m_resolveId;
    std::uint64_t m_rejectId;
    bool m_settled = false; // set by the one settling call, read by the last owner
};

class ScriptCallbackSink final : public host::CallbackSink {
public:
    ScriptCallbackSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t id) : m_bridge(std::move(bridge)), m_id(id) {}
    ~ScriptCallbackSink() override
    {
        if (auto bridge = m_bridge.lock())
            bridge->postAnswer([&context = bridge->context(), id = m_id] { context.release(id); });
    }
    void invoke(host::Value arguments) override
    {
        auto bridge = m_bridge.lock();
        if (!bridge)
            return;
        bridge->postAnswer([&context = bridge->context(), id = m_id, arguments = std::move(arguments)] {
            JSValueRef fn = context.lookup(id);
            if (!fn)
                return;
            JSValueRef args[] = {fn, toJS(context.get(), arguments)};
            context.callInternal("invokeCallback", args, 2);
        });
    }

private:
    std::weak_ptr<ModuleBridge> m_bridge;
    std::uint64_t m_id;
};

} // namespace

std::unique_ptr<host::PromiseSink> makePromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t resolveId,
                                                   std::uint64_t rejectId)
{
    return std::make_unique<ScriptPromiseSink>(std::move(bridge), resolveId, rejectId);
}

std::shared_ptr<host::CallbackSink> makeCallbackSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t functionId)
{
    return std::make_shared<ScriptCallbackSink>(std::move(bridge), functionId);
}

} // namespace scripthost
