// The bridge's conversion of script values, in the real engine. Every input
// is converted in a context of the target's own (fast, most runs); one in
// eight also goes through a module call of a running script host, whose
// answer must agree with the direct conversion.
//
// Checked: the host's fast reader and the walking conversion agree; a value the bridge takes comes back unchanged (script → native →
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

JSGlobalContextRef context()
{
    static JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    return ctx;
}

// The host's fast reader, made before any script of the context runs.
scripthost::ValueReader& reader()
{
    static auto* made = new scripthost::ValueReader(context());
    return *made;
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

    scripthost::ValueReader& fastReader = reader();
    JSGlobalContextRef ctx = context();
    scripthost::JSStr code(source);
    JSValueRef exception = nullptr;
    JSValueRef value = JSEvaluateScript(ctx, code, nullptr, nullptr, 1, &exception);
    if (exception || !value)
        return 0; // the expression itself threw (a getter, a proxy): nothing reached the bridge

    std::string error;
    auto converted = scripthost::toValue(ctx, value, error);
    // The fast reader (one flattening call of script) must agree with the walk.
    std::string fastError;
    auto fast = fastReader.read(value, fastError);
    check(fast.has_value() == converted.has_value(), "the fast reader and the walk disagree on taking the value",
          source + "\nwalk: " + error + "\nfast: " + fastError);
    if (fast && converted)
        check(*fast == *converted, "the fast reader and the walk read different values",
              source + "\nwalk: " + converted->dump() + "\nfast: " + fast->dump());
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
