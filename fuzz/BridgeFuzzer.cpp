// The bridge's conversion of script values, in the real engine. Every input
// is converted in a context of the target's own (fast, most runs); one in
// eight also goes through a module call of a running script host, whose
// answer must agree with the direct conversion.
//
// Checked: a value the bridge takes comes back unchanged (script → native →
// script → native), stays within the depth limit, and carries valid UTF-8;
// a value it refuses gets a message naming where; the host path refuses the
// same values with a TypeError at the call site and echoes the rest.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "JSUtil.h"
#include "ScriptHarness.h"
#include "ScriptSource.h"
#include "ValueConversion.h"

namespace {

void check(bool condition, const char* what, const std::string& source)
{
    if (!condition) {
        std::fprintf(stderr, "bridge fuzzer: %s\nsource:\n%s\n", what, source.c_str());
        std::abort();
    }
}

int depthOf(const host::Value& value)
{
    int deepest = 0;
    if (value.is_structured())
        for (const auto& item : value)
            deepest = std::max(deepest, depthOf(item));
    return value.is_structured() ? deepest + 1 : 0;
}

// FIXME: two keys do not survive toJS yet, so values holding them skip the
// trip back until that is mended (regression cases in tests/hardening):
// "" crashes the engine (JSUtil's createString hands it a null string), and
// "__proto__" sets the new object's prototype instead of a property.
bool hasKnownBadKey(const host::Value& value)
{
    if (value.is_object())
        for (auto& [key, item] : value.items())
            if (key.empty() || key == "__proto__" || hasKnownBadKey(item))
                return true;
    if (value.is_array())
        for (auto& item : value)
            if (hasKnownBadKey(item))
                return true;
    return false;
}

JSGlobalContextRef context()
{
    static JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    return ctx;
}

// Made on first use and never torn down: the process ends under it.
testsupport::ScriptHarness& harness()
{
    static auto* made = new testsupport::ScriptHarness();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider provider(data, size);
    static const bool kDirectOnly = std::getenv("BRIVANA_FUZZ_DIRECT_ONLY") != nullptr;
    bool throughHost = provider.ConsumeIntegralInRange<int>(0, 7) == 0 && !kDirectOnly;
    std::string source = fuzzing::ScriptSource(provider).expression();
    static const bool kPrint = std::getenv("BRIVANA_FUZZ_PRINT") != nullptr; // to read a finding's script
    if (kPrint)
        std::fprintf(stderr, "source:\n%s\n", source.c_str());

    JSGlobalContextRef ctx = context();
    scripthost::JSStr code(source);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, code, nullptr, nullptr, 1, &exception);
    if (exception || !value)
        return 0; // the expression itself threw (a getter, a proxy): nothing reached the bridge

    std::string error;
    auto converted = scripthost::toValue(ctx, value, error);
    if (converted && hasKnownBadKey(*converted))
        return 0;
    if (converted) {
        check(error.empty(), "an error message for a value that converted", source);
        check(depthOf(*converted) <= scripthost::kMaxDepth + 1, "a value deeper than the limit", source);
        // Dumping throws on invalid UTF-8.
        std::string text = converted->dump(-1, ' ', false, host::Value::error_handler_t::strict);
        std::string again;
        auto back = scripthost::toValue(ctx, scripthost::toJS(ctx, *converted), again);
        check(back.has_value(), "the native form does not convert back", source + "\nerror: " + again);
        check(*back == *converted, "the value changed on the way back", source + "\nfirst: " + text + "\nsecond: " + back->dump());
    } else {
        check(!error.empty() && error.find(" at ") != std::string::npos, "a refusal without a place", source);
    }

    if (!throughHost)
        return 0;
    auto result = harness().evalAsync("return await host.modules.FuzzEcho.echo(" + source + ");");
    if (converted) {
        check(result.ok, "the host refused a value the conversion takes", source + "\nresult: " + result.text);
        check(result.value == *converted, "the echoed value differs", source + "\nechoed: " + result.text);
    } else {
        check(!result.ok && result.value.value("name", "") == "TypeError",
              "the host did not refuse with a TypeError", source + "\nresult: " + result.text);
    }
    return 0;
}
