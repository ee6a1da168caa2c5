// Soak: one million bridge round trips, one hundred thousand events, and ten
// thousand connect/disconnect cycles of a virtual gamepad with a loop running
// on it, in one script host. Prints resident memory at the start, the middle
// and the end of each phase; after warm-up it should not grow beyond noise.
//
//   soak [round trips] [events] [gamepad cycles] [native cycles] [module cycles] [bench cycles]
//   (defaults: 1000000 100000 10000 0 0 0)
// The last three phases, off by default, plug pads in and out with no script:
// "native plug" through the controller layer alone, "module plug" with
// GamepadVibration looping on each pad, called natively, "bench plug" through
// the test bench's virtual controllers. Beside soak_sdl_floor (SDL alone, the
// same cycle), they tell growth of SDL, the controller layer, the module and
// the test bench from the host's. Each hotplug phase ends with its growth per
// cycle, the controller mappings SDL added per cycle (SDL's own growth: it
// keeps one per lookup until SDL_Quit) and its time per cycle in each half.
#include <SDL.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "DispatchQueue.h"
#include "GCController.h"
#include "GamepadVibration.h"
#include "HapticDevice.h"
#include "HapticOutput.h"
#include "JSONDocument.h"
#include "RunLoop.h"
#include "ScriptHarness.h"
#include "VirtualControllers.h"
#include "VirtualGamepad.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes malloc has handed out and not had back, over every arena: growth
// here is held memory, without the resident size's fragmentation noise.
double heapKB()
{
    return static_cast<double>(mallinfo2().uordblks) / 1024.0;
}

double residentMB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void report(const char* phase, const char* when, long done, Clock::time_point since)
{
    double seconds = std::chrono::duration<double>(Clock::now() - since).count();
    std::printf("%-14s %-7s %9ld done  %8.1f s  resident %7.1f MB\n", phase, when, done, seconds, residentMB());
    std::fflush(stdout);
}

[[noreturn]] void fail(const std::string& what, const testsupport::ScriptHarness::Result& r)
{
    std::fprintf(stderr, "soak: %s failed: %s\n", what.c_str(), r.text.c_str());
    std::exit(1);
}

// Per-cycle figures of a hotplug phase: resident growth from the end of
// warm-up (a tenth of the cycles) to the end, and the time a cycle takes in
// the first and the second half (a growing cost shows as a slower second half).
class CycleMeter {
public:
    CycleMeter(const char* phase, long cycles) : m_phase(phase), m_cycles(cycles) {}
    void cycleDone(long done)
    {
        auto now = Clock::now();
        if (done == std::max(1L, m_cycles / 10)) {
            m_warmMB = residentMB();
            m_warmHeapKB = heapKB();
            m_warmMappings = SDL_GameControllerNumMappings();
            m_warmDone = done;
        }
        if (done == m_cycles / 2) {
            m_middle = now;
            report(m_phase, "middle", done, m_start);
        }
    }
    void finish()
    {
        auto end = Clock::now();
        report(m_phase, "end", m_cycles, m_start);
        double half1 = std::chrono::duration<double, std::milli>(m_middle - m_start).count() / (m_cycles / 2);
        double half2 = std::chrono::duration<double, std::milli>(end - m_middle).count() / (m_cycles - m_cycles / 2);
        double cycles = std::max(1L, m_cycles - m_warmDone);
        double growth = (residentMB() - m_warmMB) * 1024 / cycles;
        double heapGrowth = (heapKB() - m_warmHeapKB) / cycles;
        double mappings = (SDL_GameControllerNumMappings() - m_warmMappings) / cycles;
        std::printf("%-14s growth %.3f KB/cycle resident, %.3f KB/cycle heap, %.2f SDL mappings/cycle after warm-up; "
                    "%.3f ms/cycle first half, %.3f second half\n",
                    m_phase, growth, heapGrowth, mappings, half1, half2);
        std::fflush(stdout);
    }

private:
    const char* m_phase;
    long m_cycles;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_middle = m_start;
    double m_warmMB = residentMB();
    double m_warmHeapKB = heapKB();
    int m_warmMappings = 0;
    long m_warmDone = 0;
};

struct NullChannel : host::ScriptChannel {
    void sendEvent(const std::string&, const std::string&, std::optional<host::Value>) override {}
};
// Answers whether the name given is the one asked for (the callback runs on the module's queue).
struct NameSink : host::CallbackSink {
    NameSink(std::string expected, bool& same) : expected(std::move(expected)), same(same) {}
    void invoke(host::Value args) override { same = args == host::Value(host::Array({expected})); }
    std::string expected;
    bool& same;
};
struct FlagSink : host::PromiseSink {
    explicit FlagSink(bool& resolved) : resolved(resolved) {}
    void resolve(host::Value) override { resolved = true; }
    void reject(host::Rejection) override {}
    bool& resolved;
};

long argument(int argc, char** argv, int i, long fallback)
{
    return argc > i ? std::strtol(argv[i], nullptr, 10) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    const long roundTrips = argument(argc, argv, 1, 1000000);
    const long events = argument(argc, argv, 2, 100000);
    const long cycles = argument(argc, argv, 3, 10000);
    const long nativeCycles = argument(argc, argv, 4, 0);
    const long moduleCycles = argument(argc, argv, 5, 0);
    const long benchCycles = argument(argc, argv, 6, 0);

    RunLoop::main();
    // Rumble goes to the virtual pads; the device's own engine is not used.
    testsupport::ScriptHarness harness;
    auto start = Clock::now();
    report("start", "", 0, start);

    // 1. Round trips, in batches of 10,000 awaited one after another.
    {
        const long batch = 10000;
        auto since = Clock::now();
        for (long done = 0; done < roundTrips; done += batch) {
            auto r = harness.evalAsync("let sum = 0; for (let i = 0; i < " + std::to_string(batch) +
                                       "; ++i) sum += await host.modules.SoakProbe.echo({ i, text: 'x' }).then(v => v.i);"
                                       "return sum;", std::chrono::minutes(10));
            if (!r.ok)
                fail("round trips", r);
            if (done == 0)
                report("round trips", "warm", batch, since);
            if (done + batch == roundTrips / 2)
                report("round trips", "middle", done + batch, since);
        }
        report("round trips", "end", roundTrips, since);
    }

    // 2. Events, in bursts of 1,000, each burst heard in full before the next.
    {
        auto r = harness.evalAsync("globalThis.heard = 0; host.events.addListener('SoakProbe', 'tick', () => { ++heard; }); return true;");
        if (!r.ok)
            fail("listening", r);
        const long burst = 1000;
        auto since = Clock::now();
        for (long done = 0; done < events; done += burst) {
            r = harness.evalAsync("const target = heard + " + std::to_string(burst) + "; host.modules.SoakProbe.burst(" +
                                  std::to_string(burst) + "); while (heard < target) await new Promise(ok => setTimeout(ok, 1)); return heard;",
                                  std::chrono::minutes(10));
            if (!r.ok)
                fail("events", r);
            if (done + burst == events / 2)
                report("events", "middle", done + burst, since);
        }
        report("events", "end", events, since);
    }

    // 3. Controller hotplug with a loop running at each disconnect.
    if (cycles > 0) {
        auto r = harness.evalAsync(R"(
          globalThis.G = host.modules.GamepadVibration;
          globalThis.connects = 0; globalThis.disconnects = 0; globalThis.cycle = 0;
          host.events.addListener('GamepadVibration', 'controllerDidConnect', () => { ++connects; });
          host.events.addListener('GamepadVibration', 'controllerDidDisconnect', () => { ++disconnects; });
          globalThis.loop = { hapticEvents: [
            { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0, duration: 0.01,
              parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 1 }] },
            { eventType: { rawValue: 'HapticContinuous' }, relativeTime: 0.01, duration: 0.01,
              parameters: [{ parameterID: { rawValue: 'HapticIntensity' }, value: 0.3 }] }] };
          globalThis.waitFor = async (done) => { for (let i = 0; i < 5000 && !done(); ++i) await new Promise(ok => setTimeout(ok, 1)); return done(); };
          return true;)");
        if (!r.ok)
            fail("gamepad set-up", r);
        auto since = Clock::now();
        CycleMeter meter("gamepad", cycles);
        for (long i = 0; i < cycles; ++i) {
            VirtualGamepad pad({.name = "Soak Pad"});
            // The same text every cycle: a new text each time would have the
            // engine compile and keep a new program per cycle, and that growth
            // would be the soak's own.
            r = harness.evalAsync("++cycle; if (!await waitFor(() => connects >= cycle)) throw new Error('no connect');"
                                  "return await G.vibrateInLoop(loop);");
            if (!r.ok)
                fail("connect and loop", r);
            pad.detach();
            r = harness.evalAsync("if (!await waitFor(() => disconnects >= cycle)) throw new Error('no disconnect');"
                                  "return true;");
            if (!r.ok)
                fail("disconnect", r);
            if (i == 0)
                report("gamepad", "warm", 1, since);
            meter.cycleDone(i + 1);
        }
        r = harness.evalAsync("return await G.stopVibration();");
        meter.finish();
    }
    // 4. Hotplug through the controller layer alone.
    if (nativeCycles > 0) {
        CycleMeter meter("native plug", nativeCycles);
        auto seen = [](bool present) {
            return RunLoop::main().runUntilCondition([&] { return GCController::controllers().empty() != present; },
                                                     std::chrono::seconds(30));
        };
        for (long i = 0; i < nativeCycles; ++i) {
            VirtualGamepad pad({.name = "Soak Pad"});
            if (!seen(true))
                std::fprintf(stderr, "soak: native cycle %ld: no connect\n", i);
            pad.detach();
            if (!seen(false))
                std::fprintf(stderr, "soak: native cycle %ld: no disconnect\n", i);
            meter.cycleDone(i + 1);
        }
        meter.finish();
    }
    // 5. Hotplug with GamepadVibration looping on each pad, without the script.
    if (moduleCycles > 0) {
        auto module = std::make_shared<GamepadVibration>(host::EventEmitter::ObservationDisabled{});
        auto queue = DispatchQueue::makeSerial("GamepadVibration");
        module->attach("GamepadVibration", std::make_shared<NullChannel>(), queue);
        // Runs `call` on the module's queue and waits for it, turning the main loop meanwhile.
        auto onQueue = [&](std::function<void()> call) {
            auto done = std::make_shared<std::atomic<bool>>(false);
            queue->async([call, done] {
                call();
                done->store(true);
            });
            RunLoop::main().runUntilCondition([&] { return done->load(); }, std::chrono::seconds(30));
        };
        auto named = [&](const char* name) {
            bool same = false;
            module->getCurrentlyConnectedGamepadName(host::Callback(std::make_shared<NameSink>(name, same)));
            return same;
        };
        onQueue([&] { module->startObserving(); });
        auto loop = *host::JSONDocument::parse(host::toJSONText(host::Value{
            {"hapticEvents",
             {{{"eventType", {{"rawValue", "HapticContinuous"}}},
               {"parameters", {{{"parameterID", {{"rawValue", "HapticIntensity"}}}, {"value", 1}}}},
               {"relativeTime", 0},
               {"duration", 0.01}}}}}));
        CycleMeter meter("module plug", moduleCycles);
        for (long i = 0; i < moduleCycles; ++i) {
            VirtualGamepad pad({.name = "Soak Pad"});
            bool connected = false;
            auto deadline = Clock::now() + std::chrono::seconds(30);
            while (!connected && Clock::now() < deadline)
                onQueue([&] { connected = named("Soak Pad"); });
            bool resolved = false;
            onQueue([&] {
                auto blocks = host::makePromiseHandlers(std::make_unique<FlagSink>(resolved));
                module->vibrateInLoop(loop, blocks.resolve, blocks.reject);
            });
            if (!connected || !resolved)
                std::fprintf(stderr, "soak: module cycle %ld: %s\n", i, connected ? "no loop" : "no connect");
            pad.detach();
            bool gone = false;
            deadline = Clock::now() + std::chrono::seconds(30);
            while (!gone && Clock::now() < deadline)
                onQueue([&] { gone = named("null"); });
            if (!gone)
                std::fprintf(stderr, "soak: module cycle %ld: no disconnect\n", i);
            meter.cycleDone(i + 1);
        }
        meter.finish();
    }
    // 6. Hotplug through the test bench's virtual controllers, as a test
    // bundle's attachController / detachController do, without the script.
    if (benchCycles > 0) {
        auto& bench = testbench::VirtualControllers::shared();
        CycleMeter meter("bench plug", benchCycles);
        for (long i = 0; i < benchCycles; ++i) {
            // Completions come on the layer's SDL thread.
            auto attached = std::make_shared<std::atomic<int>>(0);
            bench.attach({.name = "Soak Pad"}, [attached](testbench::VirtualControllers::AttachResult result) {
                attached->store(std::holds_alternative<int>(result) ? std::get<int>(result) : -1);
            });
            bool connected = RunLoop::main().runUntilCondition(
                [&] { return attached->load() != 0 && !GCController::controllers().empty(); }, std::chrono::seconds(30));
            if (!connected || attached->load() < 0) {
                std::fprintf(stderr, "soak: bench cycle %ld: no connect\n", i);
                return 1;
            }
            auto detached = std::make_shared<std::atomic<bool>>(false);
            bench.detach(attached->load(), [detached](testbench::VirtualControllers::DetachResult) { detached->store(true); });
            if (!RunLoop::main().runUntilCondition([&] { return detached->load() && GCController::controllers().empty(); },
                                                   std::chrono::seconds(30))) {
                std::fprintf(stderr, "soak: bench cycle %ld: no disconnect\n", i);
                return 1;
            }
            meter.cycleDone(i + 1);
        }
        meter.finish();
        // What the bench holds must not follow the length of the run.
        auto held = bench.recordsHeld();
        std::printf("bench plug     %zu motor records held\n", held);
        if (held > testbench::VirtualControllers::kKeptDetached) {
            std::fprintf(stderr, "soak: the test bench holds %zu records after %ld cycles (at most %zu kept)\n", held,
                         benchCycles, testbench::VirtualControllers::kKeptDetached);
            return 1;
        }
    }
    report("total", "end", 0, start);
    return 0;
}
