// Pattern conversion cost: makePattern against nlohmann reading the same
// pattern as text, and the path from a script object to a pattern (the
// bridge's conversion plus makePattern) against JSON.stringify in the engine
// followed by a parse in C++ (plus makePattern).
#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "HapticPatternObject.h"
#include "ValueConversion.h"

namespace {

using host::Value;

// The same mix of events a script would send: taps and continuous events,
// two parameters each, and a key the format ignores. Relative times repeat
// every 1,000 events so every size stays inside the service's range.
const char* const kMakePatternScript = R"(
(function (n) {
  const events = [];
  for (let i = 0; i < n; i++) {
    const continuous = i % 3 === 0;
    events.push({
      eventType: { rawValue: continuous ? 'HapticContinuous' : 'HapticTransient' },
      parameters: [
        { parameterID: { rawValue: 'HapticIntensity' }, value: (i % 10) / 10 },
        { parameterID: { rawValue: 'HapticSharpness' }, value: 0.5 },
      ],
      relativeTime: (i % 1000) * 0.05,
      duration: continuous ? 0.25 : 0,
      label: 'e' + i,
    });
  }
  return { hapticEvents: events };
}))";

Value makeDictionary(int n)
{
    Value events = Value::array();
    events.get_ref<Value::array_t&>().reserve(n);
    for (int i = 0; i < n; ++i) {
        bool continuous = i % 3 == 0;
        events.push_back(Value{{"eventType", {{"rawValue", continuous ? "HapticContinuous" : "HapticTransient"}}},
                               {"parameters",
                                {{{"parameterID", {{"rawValue", "HapticIntensity"}}}, {"value", (i % 10) / 10.0}},
                                 {{"parameterID", {{"rawValue", "HapticSharpness"}}}, {"value", 0.5}}}},
                               {"relativeTime", (i % 1000) * 0.05},
                               {"duration", continuous ? 0.25 : 0},
                               {"label", "e" + std::to_string(i)}});
    }
    return Value{{"hapticEvents", std::move(events)}};
}

void BM_MakePattern(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Value dictionary = makeDictionary(n);
    HapticPatternObject object(std::move(dictionary));
    for (auto _ : state) {
        auto pattern = object.makePattern();
        if (!pattern)
            state.SkipWithError("no pattern");
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_ParsePatternText(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    std::string text = makeDictionary(n).dump();
    for (auto _ : state) {
        Value parsed = Value::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.SetBytesProcessed(state.iterations() * text.size());
}

// A script context holding one pattern object made by a script.
struct ScriptPattern {
    explicit ScriptPattern(int n)
    {
        context = JSGlobalContextCreate(nullptr);
        JSStringRef source = JSStringCreateWithUTF8CString(
            (std::string(kMakePatternScript) + "(" + std::to_string(n) + ")").c_str());
        object = JSEvaluateScript(context, source, nullptr, nullptr, 1, nullptr);
        JSStringRelease(source);
        JSValueProtect(context, object);
    }
    ~ScriptPattern()
    {
        JSValueUnprotect(context, object);
        JSGlobalContextRelease(context);
    }
    JSGlobalContextRef context;
    JSValueRef object;
};

void BM_ScriptObjectToPatternDirect(benchmark::State& state)
{
    ScriptPattern script(static_cast<int>(state.range(0)));
    scripthost::ValueReader reader(script.context); // what the bridge reads arguments with
    for (auto _ : state) {
        std::string error;
        auto value = reader.read(script.object, error);
        if (!value) {
            state.SkipWithError(error.c_str());
            break;
        }
        auto pattern = HapticPatternObject(std::move(*value)).makePattern();
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScriptObjectToPatternViaJSON(benchmark::State& state)
{
    ScriptPattern script(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        JSStringRef json = JSValueCreateJSONString(script.context, script.object, 0, nullptr);
        std::string text(JSStringGetMaximumUTF8CStringSize(json), '\0');
        text.resize(JSStringGetUTF8CString(json, text.data(), text.size()) - 1);
        JSStringRelease(json);
        auto pattern = HapticPatternObject(Value::parse(text)).makePattern();
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_MakePattern)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParsePatternText)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptObjectToPatternDirect)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptObjectToPatternViaJSON)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
