// The bridge's round trip (script call → native method on its queue →
// resolve → the script's continuation) and event delivery, beside the floor
// of a raw two-thread handoff measured in the same run.
#include <benchmark/benchmark.h>
#include <JavaScriptCore/JavaScript.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HapticDevice.h"
#include "HapticOutput.h"
#include "RunLoop.h"
#include "SamplePatternScript.h"
#include "ScriptHarness.h"
#include "ScriptHost.h"
#include "ValueConversion.h"

// Exported by the engine library, not declared in its public headers.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

// Resident KiB, from /proc/self/status.
double residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr);
    return 0;
}

// What the engine keeps for each Error made by native code, as a rejection's
// is, beside a plain object carrying the same message: resident bytes per
// object while 100,000 of each are held, after a full collection. A floor
// for rejection memory: while a script holds its errors, the bridge cannot
// make them cheaper without changing what the script sees of them. Most of
// it is the stack each captures (the one native frame): an error made with
// nothing on the stack costs ~0.15 KB. Registered first, so that memory
// freed by the other benchmarks does not hide growth.
void BM_EngineErrorMemory(benchmark::State& state)
{
    static constexpr int n = 100000;
    // Made inside a native function the engine calls, as the bridge makes a
    // rejection's error (inside the call that hands a run to the script):
    // the error captures that one native frame, as a rejection's does.
    static bool makeErrors = false;
    auto maker = [](JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
        JSStringRef message = JSStringCreateWithUTF8CString("refused");
        JSStringRef messageKey = JSStringCreateWithUTF8CString("message");
        JSValueRef text = JSValueMakeString(ctx, message);
        JSObjectRef list = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
        for (int i = 0; i < n; ++i) {
            JSObjectRef made = makeErrors ? JSObjectMakeError(ctx, 1, &text, nullptr) : JSObjectMake(ctx, nullptr, nullptr);
            if (!makeErrors)
                JSObjectSetProperty(ctx, made, messageKey, text, kJSPropertyAttributeDontEnum, nullptr);
            JSObjectSetPropertyAtIndex(ctx, list, static_cast<unsigned>(i), made, nullptr);
        }
        JSStringRelease(message);
        JSStringRelease(messageKey);
        return list;
    };
    double errorBytes = 0, plainBytes = 0;
    for (auto _ : state) {
        JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
        JSObjectRef make = JSObjectMakeFunctionWithCallback(ctx, nullptr, maker);
        JSValueProtect(ctx, make);
        auto made = [&](bool errors) {
            makeErrors = errors;
            JSValueRef list = JSObjectCallAsFunction(ctx, make, nullptr, 0, nullptr, nullptr);
            JSValueProtect(ctx, list);
            return list;
        };
        // Both lists stay held, so neither measure reuses what the other freed.
        JSSynchronousGarbageCollectForDebugging(ctx);
        double before = residentKiB();
        JSValueRef plain = made(false);
        JSSynchronousGarbageCollectForDebugging(ctx);
        double afterPlain = residentKiB();
        JSValueRef errors = made(true);
        JSSynchronousGarbageCollectForDebugging(ctx);
        double afterErrors = residentKiB();
        plainBytes = (afterPlain - before) * 1024 / n;
        errorBytes = (afterErrors - afterPlain) * 1024 / n;
        for (JSValueRef held : {plain, errors, static_cast<JSValueRef>(make)})
            JSValueUnprotect(ctx, held);
        JSGlobalContextRelease(ctx);
    }
    state.counters["error_bytes"] = errorBytes;
    state.counters["plain_bytes"] = plainBytes;
}
BENCHMARK(BM_EngineErrorMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)]};
}

double gFloorP50Us = 0;

// Floor: thread A hands a message to thread B, which hands it back.
void BM_RawTwoThreadHandoff(benchmark::State& state)
{
    boost::asio::io_context a, b;
    auto workA = boost::asio::make_work_guard(a);
    auto workB = boost::asio::make_work_guard(b);
    std::thread tb([&] { b.run(); });
    std::vector<double> latencies;
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        bool back = false;
        auto t0 = std::chrono::steady_clock::now();
        boost::asio::post(b, [&] {
            std::lock_guard lock(m);
            back = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return back; });
        latencies.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    workB.reset();
    b.stop();
    tb.join();
    auto p = percentiles(latencies);
    gFloorP50Us = p.p50;
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
}
BENCHMARK(BM_RawTwoThreadHandoff)->Iterations(20000)->UseRealTime();

testsupport::ScriptHarness& harness()
{
    static testsupport::ScriptHarness* h = new testsupport::ScriptHarness();
    return *h;
}

// One call at a time: latency of a whole round trip.
void BM_PromiseRoundTripSequential(benchmark::State& state)
{
    const int n = 2000;
    std::vector<double> latencies;
    for (auto _ : state) {
        auto r = harness().evalAsync(R"(
            const lat = [];
            for (let i = 0; i < )" + std::to_string(n) + R"(; i++) {
                const t0 = performance.now();
                await host.modules.BenchProbe.echo(i);
                lat.push((performance.now() - t0) * 1000);
            }
            return lat;)");
        if (!r.ok) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        for (auto& v : r.value.as_array())
            latencies.push_back(v.to_number<double>());
    }
    auto p = percentiles(latencies);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(latencies.size()), benchmark::Counter::kIsRate);
    if (gFloorP50Us > 0)
        state.counters["p50_vs_floor"] = p.p50 / gFloorP50Us;
}
BENCHMARK(BM_PromiseRoundTripSequential)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Many calls in flight: throughput.
void BM_PromiseRoundTripInFlight(benchmark::State& state)
{
    const int n = 20000;
    double calls = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync("const ps = []; for (let i = 0; i < " + std::to_string(n) +
                                     "; i++) ps.push(host.modules.BenchProbe.echo(i)); return (await Promise.all(ps)).length;");
        if (!r.ok || r.value != n) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        calls += n;
    }
    state.counters["calls_per_s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PromiseRoundTripInFlight)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// A field of /proc/self/status, in MB.
double statusMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
    return 0;
}

// Many calls in flight whose promises reject, beside the same calls resolving:
// a rejection should cost about what a resolve costs, in time, in memory
// (peak_mb: how far the resident set grew above its level before the calls)
// and in how long a 1 ms interval timer waits meanwhile (timer_gap_ms).
void calls(benchmark::State& state, const char* method)
{
    const int n = 20000;
    double done = 0;
    double peakGrowth = 0;
    double timerGap = 0;
    auto burst = [&] {
        return harness().evalAsync(R"(
            let last = performance.now(), gap = 0;
            const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; };
            const timer = setInterval(tick, 1);
            const ps = [];
            for (let i = 0; i < )" + std::to_string(n) + "; i++) ps.push(host.modules.BenchProbe." + method + R"((i));
            const settled = (await Promise.allSettled(ps)).length;
            tick();
            clearInterval(timer);
            return {settled, gap};)");
    };
    // One burst first, unmeasured: the engine's heap and code grow to what a
    // burst of this kind needs once, and that first growth is no cost of the
    // calls themselves.
    burst();
    for (auto _ : state) {
        double before = statusMB("VmRSS:");
        std::ofstream("/proc/self/clear_refs") << "5"; // restarts the peak (VmHWM) from now
        auto r = burst();
        const host::Value* settled = host::member(r.value, "settled");
        const host::Value* gap = host::member(r.value, "gap");
        if (!r.ok || !settled || *settled != n || !gap) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        peakGrowth = std::max(peakGrowth, statusMB("VmHWM:") - before);
        timerGap = std::max(timerGap, gap->to_number<double>());
        done += n;
    }
    state.counters["calls_per_s"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
    state.counters["peak_mb"] = peakGrowth;
    state.counters["timer_gap_ms"] = timerGap;
}
void BM_InFlightResolving(benchmark::State& state) { calls(state, "echo"); }
void BM_InFlightRejecting(benchmark::State& state) { calls(state, "refuse"); }
BENCHMARK(BM_InFlightResolving)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InFlightRejecting)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Native → script listener: events per second and delivery latency.
void BM_EventDelivery(benchmark::State& state)
{
    const int n = 20000;
    std::vector<double> latencies;
    double events = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync(R"(
            const lat = [];
            await new Promise(resolve => {
                const sub = host.events.addListener('BenchProbe', 'tick', body => {
                    lat.push((performance.now() - body.sentAt) * 1000);
                    if (lat.length === )" + std::to_string(n) + R"() { sub.remove(); resolve(); }
                });
                host.modules.BenchProbe.burst()" + std::to_string(n) + R"();
            });
            return lat;)");
        if (!r.ok) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        for (auto& v : r.value.as_array())
            latencies.push_back(v.to_number<double>());
        events += n;
    }
    auto p = percentiles(latencies);
    state.counters["p50_us"] = p.p50;
    state.counters["p99_us"] = p.p99;
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EventDelivery)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor for events: the same listener called from C the same number of times,
// each with a body made as the bridge makes it, in a context of its own.
void BM_CallScriptFromNative(benchmark::State& state)
{
    const int n = 20000;
    JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
    JSStringRef source = JSStringCreateWithUTF8CString(
        "var lat = []; (function (body) { lat.push((performance.now() - body.sentAt) * 1000); })");
    // The listener reads the bridge's clock, as BM_EventDelivery's does.
    JSObjectRef performance = JSObjectMake(ctx, nullptr, nullptr);
    JSStringRef nowName = JSStringCreateWithUTF8CString("now");
    JSObjectSetProperty(ctx, performance, nowName,
                        JSObjectMakeFunctionWithCallback(ctx, nowName,
                                                         [](JSContextRef c, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
                                                             return JSValueMakeNumber(c, scripthost::monotonicNowMs());
                                                         }),
                        kJSPropertyAttributeNone, nullptr);
    JSStringRef performanceName = JSStringCreateWithUTF8CString("performance");
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), performanceName, performance, kJSPropertyAttributeNone, nullptr);
    JSObjectRef listener = JSValueToObject(ctx, JSEvaluateScript(ctx, source, nullptr, nullptr, 1, nullptr), nullptr);
    JSValueProtect(ctx, listener);
    double events = 0;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            JSValueRef body = scripthost::toJS(ctx, host::Value{{"sentAt", scripthost::monotonicNowMs()}});
            JSObjectCallAsFunction(ctx, listener, nullptr, 1, &body, nullptr);
        }
        events += n;
    }
    JSValueUnprotect(ctx, listener);
    for (JSStringRef name : {source, nowName, performanceName})
        JSStringRelease(name);
    JSGlobalContextRelease(ctx);
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CallScriptFromNative)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor for events: the prelude's dispatch (a listener table keyed by module
// and name, a copy of the list per event) done in script.
void BM_DispatchInScript(benchmark::State& state)
{
    const int n = 20000;
    double events = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync(R"(
            const lat = [];
            const table = new Map([['BenchProbe\u0000tick', [{ listener: body => { lat.push((performance.now() - body.sentAt) * 1000); } }]]]);
            for (let i = 0; i < )" + std::to_string(n) + R"(; i++) {
                const set = table.get('BenchProbe' + '\u0000' + 'tick').slice();
                const body = { sentAt: performance.now() };
                for (let k = 0; k < set.length; k++) set[k].listener(body);
            }
            return lat.length;)");
        if (!r.ok || r.value != n) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        events += n;
    }
    state.counters["events_per_s"] = benchmark::Counter(events, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DispatchInScript)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Floor for calls in flight: as many promises made and settled in script.
void BM_PromisesInScript(benchmark::State& state)
{
    const int n = 20000;
    double calls = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync("const ps = []; for (let i = 0; i < " + std::to_string(n) +
                                     "; i++) ps.push(new Promise(resolve => resolve(i))); return (await Promise.all(ps)).length;");
        if (!r.ok || r.value != n) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        calls += n;
    }
    state.counters["calls_per_s"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PromisesInScript)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// How long a 1 ms interval waits at most (gap_ms) while a burst of n calls is
// answered, from the end of the script's own turn that makes them and awaits
// them all (which no host can interrupt; issue_ms) to the last answer; with
// n = 0, for as long, idle.
void BM_TimerGapDuringBurst(benchmark::State& state)
{
    const auto n = std::to_string(state.range(0));
    double gap = 0, issue = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync(R"(
            const n = )" + n + R"(;
            let last = performance.now(), gap = 0;
            const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; };
            const timer = setInterval(tick, 1);
            const t0 = performance.now();
            const ps = [];
            for (let i = 0; i < n; i++) ps.push(host.modules.BenchProbe.echo(i));
            const all = n > 0 ? Promise.all(ps) : new Promise(resolve => setTimeout(resolve, 300));
            const issue = performance.now() - t0;
            last = performance.now();
            await all;
            tick();
            clearInterval(timer);
            return {gap, issue};)",
                                     std::chrono::minutes(2));
        const host::Value* g = host::member(r.value, "gap");
        const host::Value* i = host::member(r.value, "issue");
        if (!r.ok || !g || !i) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        gap = std::max(gap, g->to_number<double>());
        issue = std::max(issue, i->to_number<double>());
    }
    state.counters["gap_ms"] = gap;
    state.counters["issue_ms"] = issue;
}
BENCHMARK(BM_TimerGapDuringBurst)->Arg(0)->Arg(20000)->Arg(100000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The whole HapticEngine.vibrate of an n-event pattern, from the call to the
// script's continuation after it resolves (warm: the best of several calls),
// beside the engine's own JSON.stringify of the same object timed the same
// way in the same script.
class CountingOutput : public HapticOutput {
public:
    void apply(const HapticChange&) override { ++count; }
    std::atomic<std::size_t> count{0};
};

void vibrateOrStringify(benchmark::State& state, bool vibrate)
{
    static auto output = [] {
        auto made = std::make_shared<CountingOutput>(); // played events are counted, not traced
        HapticDevice::setOutput(made);
        return made;
    }();
    const int n = static_cast<int>(state.range(0));
    const int calls = n >= 100000 ? 5 : 100;
    const std::string action = vibrate ? "await H.vibrate(p)" : "JSON.stringify(p)";
    // A script host of their own: after a burst of 100,000 calls in the
    // shared one, a fresh JSON.stringify ran up to 3× slower for a while.
    static auto* own = new testsupport::ScriptHarness();
    double best = 0;
    for (auto _ : state) {
        auto r = own->evalAsync(R"(
            const H = host.modules.HapticEngine;
            const p = )" + std::string(kSamplePatternFactory) + "(" + std::to_string(n) + R"();
            let best = Infinity;
            for (let c = 0; c < )" + std::to_string(calls) + R"(; c++) {
              const t0 = performance.now();
              )" + action + R"(;
              best = Math.min(best, performance.now() - t0);
            }
            await H.stopVibration();
            return best;)",
                                     std::chrono::minutes(5));
        if (!r.ok) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        best = r.value.to_number<double>();
    }
    (void)output;
    state.counters["best_ms"] = best;
}
void BM_VibrateCallToResolve(benchmark::State& state) { vibrateOrStringify(state, true); }
void BM_StringifyInScript(benchmark::State& state) { vibrateOrStringify(state, false); }
BENCHMARK(BM_StringifyInScript)->Arg(1000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VibrateCallToResolve)->Arg(1000)->Arg(100000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A flat list of n numbers crossing as a host::Value and as a document,
// call to resolve (best of several calls), beside JSON.stringify of the same
// list timed the same way in the same script.
void flatList(benchmark::State& state, const char* action)
{
    const int n = static_cast<int>(state.range(0));
    double best = 0;
    for (auto _ : state) {
        auto r = harness().evalAsync("const P = host.modules.BenchProbe; const list = new Array(" + std::to_string(n) +
                                         ").fill(0); let best = Infinity;"
                                         " for (let c = 0; c < 5; c++) { const t0 = performance.now(); " +
                                         action + "; best = Math.min(best, performance.now() - t0); } return best;",
                                     std::chrono::minutes(5));
        if (!r.ok) {
            state.SkipWithError(r.text.c_str());
            return;
        }
        best = r.value.to_number<double>();
    }
    state.counters["best_ms"] = best;
}
void BM_FlatListStringify(benchmark::State& state) { flatList(state, "JSON.stringify(list)"); }
void BM_FlatListToValue(benchmark::State& state) { flatList(state, "await P.take(list)"); }
void BM_FlatListToDocument(benchmark::State& state) { flatList(state, "await P.takeDocument(list)"); }
BENCHMARK(BM_FlatListStringify)->Arg(3000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatListToValue)->Arg(3000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatListToDocument)->Arg(3000000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RunLoop::main();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
