// Loop timing of GamepadVibration as felt on an SDL virtual gamepad:
// - BM_RestartSpread: how far apart consecutive restarts of a looped pattern
//   are felt, against the pattern's duration, over 100 restarts (aim: p99
//   error under 2 ms).
// - BM_FirstRumbleDelay: from the call of vibrateInLoop to the first rumble
//   the pad receives (aim: under 5 ms).
// Both read the times at which the pad's rumble callback was called, so the
// whole path counts: timer, engine scheduling, rumble output, SDL thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "DispatchQueue.h"
#include "Samples.h"
#include "GCController.h"
#include "GamepadVibration.h"
#include "NSTimer.h"
#include "Promise.h"
#include "RunLoop.h"
#include "VirtualGamepad.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct NullChannel : host::ScriptChannel {
    void sendEvent(const std::string&, const std::string&, std::optional<host::Value>) override {}
};
struct NullSink : host::PromiseSink {
    void resolve(host::Value) override {}
    void reject(host::Rejection) override {}
};

host::Value continuous(double intensity, double relativeTime, double duration)
{
    return {{"eventType", {{"rawValue", "HapticContinuous"}}},
            {"parameters",
             {{{"parameterID", {{"rawValue", "HapticIntensity"}}}, {"value", intensity}},
              {{"parameterID", {{"rawValue", "HapticSharpness"}}}, {"value", 0.0}}}},
            {"relativeTime", relativeTime},
            {"duration", duration}};
}

// Strong then weak on the low motor: each restart is one rise to full.
host::Value risingPattern(double duration)
{
    return {{"hapticEvents", {continuous(1.0, 0, duration / 2), continuous(0.2, duration / 2, duration / 2)}}};
}

struct Rig {
    std::shared_ptr<GamepadVibration> module = std::make_shared<GamepadVibration>(host::EventEmitter::ObservationDisabled{});
    std::shared_ptr<DispatchQueue> queue = DispatchQueue::makeSerial("GamepadVibration");
    std::unique_ptr<VirtualGamepad> pad;

    Rig()
    {
        module->attach("GamepadVibration", std::make_shared<NullChannel>(), queue);
        queue->async([m = module] { m->startObserving(); });
        pad = std::make_unique<VirtualGamepad>(VirtualGamepad::Options{.name = "Bench Pad"});
        RunLoop::main().runUntilCondition([&] { return !GCController::controllers().empty(); }, 10s);
        RunLoop::main().runUntil(Clock::now() + 20ms); // the connect reaches the module
    }
    ~Rig()
    {
        stop();
        pad.reset();
        RunLoop::main().runUntilCondition([] { return GCController::controllers().empty(); }, 10s);
    }
    void vibrate(const host::Value& pattern)
    {
        auto b = host::makePromiseHandlers(std::make_unique<NullSink>());
        // As the bridge hands it over: the parsed text.
        auto document = *host::JSONDocument::parse(host::toJSONText(pattern));
        queue->async([m = module, document, b] { m->vibrateInLoop(document, b.resolve, b.reject); });
    }
    void stop()
    {
        auto b = host::makePromiseHandlers(std::make_unique<NullSink>());
        queue->async([m = module, b] { m->stopVibration(b.resolve, b.reject); });
        pad->waitForRumble([](auto& r) { return r.empty() || (r.back().low == 0 && r.back().high == 0); }, 2s);
    }
    std::vector<Clock::time_point> risesSince(size_t from) const
    {
        std::vector<Clock::time_point> rises;
        auto r = pad->rumbleRecord();
        std::uint16_t previous = 0;
        for (size_t i = from; i < r.size(); ++i) {
            if (r[i].low == 0xFFFF && previous != 0xFFFF)
                rises.push_back(r[i].time);
            previous = r[i].low;
        }
        return rises;
    }
};

void BM_RestartSpread(benchmark::State& state)
{
    const double duration = state.range(0) / 1000.0;
    constexpr size_t kRestarts = 100;
    Rig rig;
    std::vector<double> errorsMs;
    for (auto _ : state) {
        auto from = rig.pad->rumbleRecord().size();
        rig.vibrate(risingPattern(duration));
        RunLoop::main().runUntilCondition([&] { return rig.risesSince(from).size() > kRestarts; }, 60s);
        rig.stop();
        auto rises = rig.risesSince(from);
        for (size_t i = 1; i < rises.size() && i <= kRestarts; ++i)
            errorsMs.push_back(std::abs(std::chrono::duration<double, std::milli>(rises[i] - rises[i - 1]).count() -
                                        duration * 1000));
    }
    state.counters["restarts"] = static_cast<double>(errorsMs.size());
    state.counters["p50_error_ms"] = percentile(errorsMs, 0.50);
    state.counters["p99_error_ms"] = percentile(errorsMs, 0.99);
    state.counters["max_error_ms"] = percentile(errorsMs, 1.0);
}
BENCHMARK(BM_RestartSpread)->Arg(40)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

// The main run loop's repeating timer alone, for comparison: the part of the
// restart spread that comes before the haptics engine and the pad.
void BM_TimerSpread(benchmark::State& state)
{
    const double interval = state.range(0) / 1000.0;
    constexpr size_t kFirings = 100;
    std::vector<double> errorsMs;
    for (auto _ : state) {
        std::vector<Clock::time_point> firings;
        auto timer = NSTimer::scheduledTimerWithTimeInterval(interval, true, [&](NSTimer&) { firings.push_back(Clock::now()); });
        RunLoop::main().runUntilCondition([&] { return firings.size() > kFirings; }, 60s);
        timer->invalidate();
        for (size_t i = 1; i < firings.size() && i <= kFirings; ++i)
            errorsMs.push_back(std::abs(std::chrono::duration<double, std::milli>(firings[i] - firings[i - 1]).count() -
                                        interval * 1000));
    }
    state.counters["p50_error_ms"] = percentile(errorsMs, 0.50);
    state.counters["p99_error_ms"] = percentile(errorsMs, 0.99);
    state.counters["max_error_ms"] = percentile(errorsMs, 1.0);
}
BENCHMARK(BM_TimerSpread)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FirstRumbleDelay(benchmark::State& state)
{
    Rig rig;
    std::vector<double> delaysMs;
    for (auto _ : state) {
        auto from = rig.pad->rumbleRecord().size();
        auto start = Clock::now();
        rig.vibrate(risingPattern(0.2));
        rig.pad->waitForRumble([&](auto& r) { return r.size() > from; }, 5s);
        auto record = rig.pad->rumbleRecord();
        double ms = record.size() > from ? std::chrono::duration<double, std::milli>(record[from].time - start).count() : NAN;
        state.SetIterationTime(ms / 1000);
        delaysMs.push_back(ms);
        state.PauseTiming();
        rig.stop();
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(delaysMs, 0.50);
    state.counters["p99_ms"] = percentile(delaysMs, 0.99);
    state.counters["max_ms"] = percentile(delaysMs, 1.0);
}
BENCHMARK(BM_FirstRumbleDelay)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    RunLoop::main(); // this thread is the main thread: timers fire here
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
