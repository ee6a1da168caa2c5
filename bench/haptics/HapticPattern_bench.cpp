// Pattern conversion cost: makePattern against the JSON library reading the
// same pattern as text, and the path from a script object to a ready pattern
// (the bridge's reading plus makePattern) against the engine's own
// JSON.stringify of the same object, at 10, 1,000 and 100,000 events. Each
// is called once before it is timed: the steady state of a running app, with
// the script's code compiled and kept buffers grown.
#include <benchmark/benchmark.h>

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "HapticPatternObject.h"
#include "SamplePatternScript.h"
#include "ValueConversion.h"

namespace {

using host::Value;


Value makeDictionary(int n)
{
    host::Array events;
    events.reserve(n);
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

// The same pattern from the parsed text, as the bridge hands it over.
void BM_MakePatternFromDocument(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    HapticPatternObject object(*host::JSONDocument::parse(host::toJSONText(makeDictionary(n))));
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
    std::string text = host::toJSONText(makeDictionary(n));
    for (auto _ : state) {
        Value parsed = boost::json::parse(text);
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
            (std::string(kSamplePatternFactory) + "(" + std::to_string(n) + ")").c_str());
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

// The floor: the engine's own JSON.stringify of the same object, called as
// the bridge calls it (the captured function, so the engine's fast path).
void BM_StringifyFloor(benchmark::State& state)
{
    ScriptPattern script(static_cast<int>(state.range(0)));
    JSObjectRef global = JSContextGetGlobalObject(script.context);
    JSStringRef jsonName = JSStringCreateWithUTF8CString("JSON");
    JSStringRef stringifyName = JSStringCreateWithUTF8CString("stringify");
    JSObjectRef json = JSValueToObject(script.context, JSObjectGetProperty(script.context, global, jsonName, nullptr), nullptr);
    JSObjectRef stringify = JSValueToObject(script.context, JSObjectGetProperty(script.context, json, stringifyName, nullptr), nullptr);
    JSStringRelease(jsonName);
    JSStringRelease(stringifyName);
    JSObjectCallAsFunction(script.context, stringify, json, 1, &script.object, nullptr); // warm, as the others
    for (auto _ : state) {
        JSValueRef text = JSObjectCallAsFunction(script.context, stringify, json, 1, &script.object, nullptr);
        if (!text || !JSValueIsString(script.context, text)) {
            state.SkipWithError("stringify failed");
            break;
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Script object → what a method gets, read as the bridge reads an argument:
// a host::Value (`read`) or a document (`readDocument`, pattern arguments).
template<auto Read>
void BM_ScriptObjectRead(benchmark::State& state)
{
    ScriptPattern script(static_cast<int>(state.range(0)));
    scripthost::ValueReader reader(script.context);
    std::string warm;
    (void)(reader.*Read)(script.object, warm); // warm, as the others
    for (auto _ : state) {
        std::string error;
        auto read = (reader.*Read)(script.object, error);
        if (!read) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScriptObjectToValue(benchmark::State& state) { BM_ScriptObjectRead<&scripthost::ValueReader::read>(state); }
void BM_ScriptObjectToDocument(benchmark::State& state)
{
    BM_ScriptObjectRead<&scripthost::ValueReader::readDocument>(state);
}

// Script object → pattern ready, as HapticEngine.vibrate gets it: the
// bridge's reading of a document argument plus makePattern.
void BM_ScriptObjectToPattern(benchmark::State& state)
{
    ScriptPattern script(static_cast<int>(state.range(0)));
    scripthost::ValueReader reader(script.context); // what the bridge reads arguments with
    std::string warm;
    (void)reader.readDocument(script.object, warm); // warm, as the others
    for (auto _ : state) {
        std::string error;
        auto document = reader.readDocument(script.object, error);
        if (!document) {
            state.SkipWithError(error.c_str());
            break;
        }
        auto pattern = HapticPatternObject(std::move(*document)).makePattern();
        if (!pattern)
            state.SkipWithError("no pattern");
        benchmark::DoNotOptimize(pattern);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_MakePattern)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakePatternFromDocument)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParsePatternText)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StringifyFloor)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptObjectToValue)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptObjectToDocument)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptObjectToPattern)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
