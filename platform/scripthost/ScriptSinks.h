#pragma once
// Where native answers meet the script: a pending call, whose promise the
// script keeps in its table of pending calls, and a callback function,
// protected in the engine context while native code holds it. Settling or
// invoking posts the answer to the script thread; letting go of a call
// unsettled has the script forget it, of a callback releases its function.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "Callback.h"
#include "ErrorRecord.h"
#include "Promise.h"

namespace scripthost {

class ModuleBridge;
class ScriptContext;

// Script thread: turns a rejection's record into the script's Error. A
// frame's name becomes a script string once, kept protected and shared by
// every later nativeStackIOS that holds the frame, so that a rejection costs
// about what a resolve costs.
class RejectionErrors {
public:
    explicit RejectionErrors(ScriptContext& context);
    ~RejectionErrors();
    RejectionErrors(const RejectionErrors&) = delete;
    RejectionErrors& operator=(const RejectionErrors&) = delete;

    JSValueRef make(const host::ErrorRecord& record);
    // Tells the collector what the errors made since the last call hold
    // outside the heap it counts; once per run of settlements.
    void reportMemory();

    // Each Error the engine makes keeps the stack it captured outside the
    // collector's heap: measured ~0.8 KB apiece here (an Error made without
    // it ~0.2 KB, a plain object ~0.1 KB). Not told, the collector let a
    // burst's dead errors pile up megabytes past what it would allow.
    static constexpr std::size_t kOutsideHeapPerError = 1024;

private:
    JSValueRef frameName(JSContextRef ctx, void* frame);
    // A code, domain or message as a script string, shared the same way: a
    // burst of rejections mostly repeats them.
    JSValueRef text(JSContextRef ctx, const std::string& utf8);

    ScriptContext& m_context;
    std::size_t m_unreported = 0; // errors made since the last report
    JSStringRef m_code = nullptr, m_domain = nullptr, m_userInfo = nullptr, m_nativeStack = nullptr; // at first use
    std::unordered_map<void*, std::pair<std::uint64_t, JSValueRef>> m_names; // protect id and string
    std::unordered_map<std::string, std::pair<std::uint64_t, JSValueRef>> m_texts;
};

std::unique_ptr<host::PromiseSink> makePromiseSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t callId);
std::shared_ptr<host::CallbackSink> makeCallbackSink(std::weak_ptr<ModuleBridge> bridge, std::uint64_t functionId);

} // namespace scripthost
