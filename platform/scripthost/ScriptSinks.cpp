#include "ScriptSinks.h"

#include <algorithm>

#include "ErrorRecord.h"
#include "JSUtil.h"
#include "ModuleBridge.h"
#include "ValueConversion.h"

// Exported by the engine library, not declared in its public headers.
extern "C" JS_EXPORT void JSReportExtraMemoryCost(JSContextRef ctx, size_t size);

namespace scripthost {

namespace {
// Distinct frames whose names a context keeps; past it they start over.
constexpr std::size_t kMaxFrameNames = 4096;
// Distinct codes, domains and messages it keeps, and only short ones.
constexpr std::size_t kMaxTexts = 1024;
constexpr std::size_t kLongestSharedText = 256;

// Both shared-string caches: a string is made once and kept protected; a
// full cache releases everything and starts over.
template <typename Key, typename Make>
JSValueRef sharedString(ScriptContext& context, std::unordered_map<Key, std::pair<std::uint64_t, JSValueRef>>& cache,
                        std::size_t limit, const Key& key, Make make)
{
    if (auto it = cache.find(key); it != cache.end())
        return it->second.second;
    if (cache.size() >= limit) {
        for (auto& [each, made] : cache)
            context.release(made.first);
        cache.clear();
    }
    JSValueRef made = make();
    cache.emplace(key, std::make_pair(context.protect(made), made));
    return made;
}
} // namespace

RejectionErrors::RejectionErrors(ScriptContext& context)
    : m_context(context)
{
}

RejectionErrors::~RejectionErrors()
{
    // The names' protection ends with the context's own teardown.
    for (JSStringRef key : {m_code, m_domain, m_userInfo, m_nativeStack})
        if (key)
            JSStringRelease(key);
}

JSValueRef RejectionErrors::make(const host::ErrorRecord& record)
{
    JSContextRef ctx = m_context.get();
    // Made at the first rejection, not with the host: the host is built on
    // the main thread, and the engine's first call there would set up the
    // whole engine (some milliseconds) before the script thread could start.
    if (!m_code) {
        m_code = JSStringCreateWithUTF8CString("code");
        m_domain = JSStringCreateWithUTF8CString("domain");
        m_userInfo = JSStringCreateWithUTF8CString("userInfo");
        m_nativeStack = JSStringCreateWithUTF8CString("nativeStackIOS");
    }
    JSValueRef message = text(ctx, record.message);
    JSObjectRef error = JSObjectMakeError(ctx, 1, &message, nullptr);
    JSObjectSetProperty(ctx, error, m_code, text(ctx, record.code), kJSPropertyAttributeNone, nullptr);
    JSObjectSetProperty(ctx, error, m_domain, text(ctx, record.domain), kJSPropertyAttributeNone, nullptr);
    JSObjectSetProperty(ctx, error, m_userInfo, toJS(ctx, record.userInfo), kJSPropertyAttributeNone, nullptr);
    const auto& stack = record.stack;
    // The names are protected, so the collector keeps them while they sit here.
    JSValueRef names[host::NativeStack::kMaxFrames];
    std::size_t count = std::min(stack.frames().size(), host::NativeStack::kMaxFrames);
    for (std::size_t i = 0; i < count; ++i)
        names[i] = frameName(ctx, stack.frames()[i]);
    JSObjectRef frames = JSObjectMakeArray(ctx, count, names, nullptr);
    JSObjectSetProperty(ctx, error, m_nativeStack, frames, kJSPropertyAttributeNone, nullptr);
    ++m_unreported;
    return error;
}

void RejectionErrors::reportMemory()
{
    // A hint that only moves the next collection earlier: nothing a script
    // sees changes but timing.
    if (m_unreported && m_context.get())
        JSReportExtraMemoryCost(m_context.get(), m_unreported * kOutsideHeapPerError);
    m_unreported = 0;
}

JSValueRef RejectionErrors::text(JSContextRef ctx, const std::string& utf8)
{
    if (utf8.size() > kLongestSharedText)
        return makeString(ctx, utf8);
    return sharedString(m_context, m_texts, kMaxTexts, utf8, [&] { return makeString(ctx, utf8); });
}

JSValueRef RejectionErrors::frameName(JSContextRef ctx, void* frame)
{
    // Named on the rejecting thread already: nameOf is a cache hit.
    return sharedString(m_context, m_names, kMaxFrameNames, frame,
                        [&] { return makeString(ctx, host::NativeStack::nameOf(frame)); });
}

namespace {

// A pending call's promise, kept by the script in its table under the call's
// id: settling posts what becomes of it, and the last Resolve/Reject copy
// gone unsettled has the script forget it.
class ScriptPromiseSink final : public host::PromiseSink {
public:
    ScriptPromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t callId)
        : m_bridge(std::move(bridge)), m_callId(callId)
    {
    }
    ~ScriptPromiseSink() override
    {
        if (!m_settled)
            settle(ModuleBridge::Dropped{});
    }
    void resolve(host::Value value) override { settle(std::move(value)); }
    void reject(host::Rejection rejection) override
    {
        // The record is made, and the stack's frames named, here on the
        // rejecting thread: dladdr and demangling stay off the script thread.
        settle(std::make_unique<host::ErrorRecord>(host::makeErrorRecord(std::move(rejection))));
    }

private:
    template<typename Argument>
    void settle(Argument argument)
    {
        m_settled = true;
        if (auto bridge = m_bridge.lock())
            bridge->postSettlement({m_callId, std::move(argument)});
    }

    std::weak_ptr<ModuleBridge> m_bridge;
    std::uint64_t m_callId;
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

std::unique_ptr<host::PromiseSink> makePromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t callId)
{
    return std::make_unique<ScriptPromiseSink>(std::move(bridge), callId);
}

std::shared_ptr<host::CallbackSink> makeCallbackSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t functionId)
{
    return std::make_shared<ScriptCallbackSink>(std::move(bridge), functionId);
}

} // namespace scripthost
